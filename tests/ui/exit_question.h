#pragma once

// Checks of the back key on pages that drop the user's work when left: Esc is their back
// action and asks first; an Esc meant for an open pop-up closes only the pop-up. The
// questions show for real here: no dialog test hook may be set.

#include "wait_until.h"

#include "ui/navigation/navigator.h"
#include "ui/widgets/step_press_gate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

// The window-modal dialog of openDialog() on screen, or nullptr.
inline QDialog *shownModalDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("modalDialog") && w->isVisible())
            return static_cast<QDialog *>(w);
    return nullptr;
}

// Saves build/screenshots/<name>.png: `window` with the top-level `over` (a pop-up or a
// dialog) drawn where it stands on screen.
inline void saveWithOverlay(QWidget *window, QWidget *over, const QString &name)
{
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    if (qobject_cast<QDialog *>(over))
        painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
    painter.drawPixmap(over->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), over->grab());
    painter.end();
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline void pressEscapeOn(QWidget *fallback)
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : fallback, Qt::Key_Escape);
    QCoreApplication::processEvents();
}

// `open` shows a pop-up of `page`; Esc closes it, asks nothing and leaves the page on top.
inline void expectEscClosesOnlyThePopup(Navigator *navigator, QWidget *page, const std::function<void()> &open,
                                        const QString &shot = {})
{
    open();
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    if (!shot.isEmpty())
        saveWithOverlay(page->window(), QApplication::activePopupWidget(), shot);
    pressEscapeOn(QApplication::activePopupWidget());
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(shownModalDialog(), nullptr) << "Esc in a pop-up asked to leave";
    EXPECT_EQ(navigator->currentPage(), page);
    // The offscreen platform leaves the closed pop-up active; a window system gives the
    // activation back to the page's window.
    QApplication::setActiveWindow(page->window());
    ASSERT_EQ(QApplication::activeWindow(), page->window());
}

// Esc on `page` asks the question titled `title`; its focused and default button is "No",
// so Enter once the question is read keeps the page.
inline void expectEscAsksAndEnterKeeps(Navigator *navigator, QWidget *page, const QString &title,
                                       const QString &shot = {})
{
    pressEscapeOn(page);
    ASSERT_TRUE(waitUntil([] { return shownModalDialog() != nullptr; }));
    QDialog *dialog = shownModalDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    bool titled = false;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        titled = titled || label->text() == title;
    EXPECT_TRUE(titled) << title.toStdString();
    auto *focused = qobject_cast<QPushButton *>(dialog->focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), QStringLiteral("No"));
    EXPECT_TRUE(focused->isDefault());
    if (!shot.isEmpty())
        saveWithOverlay(page->window(), dialog, shot);
    QTest::qWait(StepPressGate::wait()); // a user's Enter comes once the question is seen
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return shownModalDialog() == nullptr; }));
    EXPECT_EQ(navigator->currentPage(), page) << "Esc then Enter left the page";
    QApplication::setActiveWindow(page->window()); // as after the pop-up above
}
