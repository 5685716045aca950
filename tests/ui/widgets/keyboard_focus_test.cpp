#include "ui/pages/home/settings_drawer.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/screen_shot.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// Enter and Return on the focused control, in a window and in a dialog with a default button.
TEST(KeyboardFocus, EnterPressesTheFocusedButtonAndLeavesOtherControlsTheirOwn)
{
    AppTheme::install(*qApp);
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *)> make; // the control to focus, made in the window
        Qt::Key key;
        bool autoRepeat;
        int clicks;           // clicks of the focused control (a button)
        int defaultClicks;    // clicks of the dialog's default button, -1 without a dialog
        const char *text;     // what a text control holds afterwards, when not null
    };
    const auto button = [](QWidget *parent) { return new QPushButton(QStringLiteral("Next"), parent); };
    const Case cases[] = {
        {"push button, Return", button, Qt::Key_Return, false, 1, -1, nullptr},
        {"push button, keypad Enter", button, Qt::Key_Enter, false, 1, -1, nullptr},
        {"held key presses once", button, Qt::Key_Return, true, 0, -1, nullptr},
        {"tool button", [](QWidget *p) { return new QToolButton(p); }, Qt::Key_Return, false, 1, -1, nullptr},
        {"a tile of the kit", [](QWidget *p) { return new DrawerTile(HomeIcon::cart, QStringLiteral("My Orders"), p); },
         Qt::Key_Return, false, 1, -1, nullptr},
        {"checkable chip", [](QWidget *p) { auto *b = new QPushButton(QStringLiteral("Blue"), p); b->setCheckable(true); return b; },
         Qt::Key_Return, false, 1, -1, nullptr},
        {"check box keeps Space only", [](QWidget *p) { return new QCheckBox(QStringLiteral("Urgent"), p); },
         Qt::Key_Return, false, 0, -1, nullptr},
        {"text edit makes a new line", [](QWidget *p) { return new QPlainTextEdit(QStringLiteral("a"), p); },
         Qt::Key_Return, false, 0, -1, "\na"},
        {"dialog: line edit reaches the default button", [](QWidget *p) { return new QLineEdit(p); },
         Qt::Key_Return, false, 0, 1, ""},
        {"dialog: focused button pressed, not the default", button, Qt::Key_Return, false, 1, 0, nullptr},
        {"dialog: check box reaches the default button", [](QWidget *p) { return new QCheckBox(QStringLiteral("Urgent"), p); },
         Qt::Key_Return, false, 0, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool inDialog = c.defaultClicks >= 0;
        std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
        auto *layout = new QVBoxLayout(window.get());
        QWidget *control = c.make(window.get());
        layout->addWidget(control);
        QPushButton *defaultButton = nullptr;
        if (inDialog) {
            defaultButton = new QPushButton(QStringLiteral("Ok"), window.get());
            defaultButton->setDefault(true);
            layout->addWidget(defaultButton);
        }
        window->show();
        QApplication::setActiveWindow(window.get());
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(window->focusWidget(), control);
        auto *asButton = qobject_cast<QAbstractButton *>(control);
        std::unique_ptr<QSignalSpy> clicked(asButton ? new QSignalSpy(asButton, &QAbstractButton::clicked) : nullptr);
        std::unique_ptr<QSignalSpy> defaulted(defaultButton ? new QSignalSpy(defaultButton, &QAbstractButton::clicked)
                                                            : nullptr);
        const bool checkedBefore = asButton && asButton->isChecked();
        QKeyEvent press(QEvent::KeyPress, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                        QStringLiteral("\r"), c.autoRepeat);
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                          QStringLiteral("\r"), c.autoRepeat);
        QApplication::sendEvent(control, &release);
        QCoreApplication::processEvents();
        if (clicked) {
            EXPECT_EQ(clicked->count(), c.clicks);
        }
        if (asButton && asButton->isCheckable()) {
            EXPECT_EQ(asButton->isChecked(), checkedBefore != (c.clicks % 2 == 1)) << "toggled as Space toggles";
        }
        if (defaulted) {
            EXPECT_EQ(defaulted->count(), c.defaultClicks);
        }
        if (auto *edit = qobject_cast<QPlainTextEdit *>(control); edit && c.text) {
            EXPECT_EQ(edit->toPlainText(), QString::fromUtf8(c.text));
        }
    }
}

// How much of each edge of a control changed between two renderings: the share of the edge's
// length (its middle half) where a pixel within 4 of the edge changed strongly.
struct EdgeChange {
    double top = 0, bottom = 0, left = 0, right = 0;
    double least() const { return std::min({top, bottom, left, right}); }
};

EdgeChange edgeChange(const QImage &before, const QImage &after)
{
    const auto strong = [&](int x, int y) {
        const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 150;
    };
    const int w = before.width(), h = before.height();
    const auto share = [&](bool horizontal, bool farSide) {
        const int length = horizontal ? w : h;
        int marked = 0, total = 0;
        for (int i = length / 4; i < length * 3 / 4; ++i, ++total) {
            for (int d = 0; d < std::min(4, horizontal ? h : w); ++d) {
                const int x = horizontal ? i : (farSide ? w - 1 - d : d);
                const int y = horizontal ? (farSide ? h - 1 - d : d) : i;
                if (strong(x, y)) {
                    ++marked;
                    break;
                }
            }
        }
        return total ? double(marked) / total : 0.0;
    };
    return {share(true, false), share(true, true), share(false, false), share(false, true)};
}

// Every kind of control shows a mark all around it when focused, on the dark wizard's footer
// and on a light page; the screenshots show both.
TEST(KeyboardFocus, FocusedControlsWearAMarkAllAroundOnDarkAndLightBackgrounds)
{
    AppTheme::install(*qApp);
    QWidget window;
    window.resize(900, 520);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *footer = new ResponsiveOrderWizardFooter(&window);
    footer->setState({.currentStep = 1, .highestSavedStep = 1, .stepCount = 4, .label = QStringLiteral("Step 2 / 4")});
    column->addWidget(footer);
    auto *page = new QWidget(&window);
    page->setObjectName(QStringLiteral("lightPage"));
    auto *grid = new QVBoxLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    auto *row = new QHBoxLayout;
    auto *primary = new QPushButton(QStringLiteral("START CUSTOMIZATION"), page);
    AppTheme::setRole(primary, "primary");
    auto *secondary = new QPushButton(QStringLiteral("Select photo"), page);
    AppTheme::setRole(secondary, "secondary");
    auto *chip = new QPushButton(QStringLiteral("Blue"), page);
    chip->setCheckable(true);
    AppTheme::setRole(chip, "chip");
    auto *plain = new QPushButton(QStringLiteral("No"), page);
    for (QWidget *w : {static_cast<QWidget *>(primary), static_cast<QWidget *>(secondary), static_cast<QWidget *>(chip),
                       static_cast<QWidget *>(plain)})
        row->addWidget(w);
    grid->addLayout(row);
    auto *edit = new QLineEdit(QStringLiteral("52.5"), page);
    auto *combo = new QComboBox(page);
    combo->addItems({QStringLiteral("Blue"), QStringLiteral("Black")});
    auto *check = new QCheckBox(QStringLiteral("Urgent"), page);
    auto *radio = new QRadioButton(QStringLiteral("Left"), page);
    auto *list = new QListWidget(page);
    list->addItems({QStringLiteral("Order S00012"), QStringLiteral("Order S00013")});
    list->setFixedHeight(80);
    auto *tile = new DrawerTile(HomeIcon::cart, QStringLiteral("My Orders"), page);
    for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(combo), static_cast<QWidget *>(check),
                       static_cast<QWidget *>(radio), static_cast<QWidget *>(list), static_cast<QWidget *>(tile)})
        grid->addWidget(w);
    column->addWidget(page, 1);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();

    const auto shotOf = [&](QWidget *control) {
        QCoreApplication::processEvents();
        return window.grab(QRect(control->mapTo(&window, QPoint(0, 0)), control->size())).toImage();
    };
    const struct {
        const char *name;
        QWidget *control;
    } cases[] = {
        {"wizard Next on black", footer->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"))},
        {"wizard Back on black", footer->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-back"))},
        {"wizard step dot on black", footer->findChild<QPushButton *>(ResponsiveOrderWizardFooter::stepActionKey(0))},
        {"primary button", primary}, {"secondary button", secondary}, {"chip", chip}, {"plain button", plain},
        {"line edit", edit}, {"combo box", combo}, {"check box", check}, {"radio button", radio},
        {"list view", list}, {"drawer tile", tile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.control);
        window.setFocus();
        const QImage unfocused = shotOf(c.control);
        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        const QImage focused = shotOf(c.control);
        const EdgeChange change = edgeChange(unfocused, focused);
        EXPECT_GE(change.least(), 0.8) << "top " << change.top << ", bottom " << change.bottom << ", left "
                                       << change.left << ", right " << change.right;
    }
    cases[0].control->setFocus(Qt::TabFocusReason);
    saveScreenShot(&window, QStringLiteral("focus_mark_dark_wizard"));
    primary->setFocus(Qt::TabFocusReason);
    saveScreenShot(&window, QStringLiteral("focus_mark_light_page"));
}

} // namespace
