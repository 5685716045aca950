#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <algorithm>

// Saves `screen` to build/screenshots/<fileName>.png, with `dialog` drawn centred over
// the dimmed screen when given (dialogs of tests are answered, never shown).
inline void saveScreenShot(QWidget *screen, const QString &fileName, QWidget *dialog = nullptr)
{
    QTest::qWait(50);
    QPixmap image = screen->grab();
    if (dialog) {
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        dialog->show();
        const int width = std::min(dialog->maximumWidth(), image.width() - 40);
        dialog->resize(width, std::min(dialog->heightForWidth(width) > 0 ? dialog->heightForWidth(width)
                                                                         : dialog->sizeHint().height(),
                                       image.height() - 40));
        // Drawn once its layout has settled at that size: a scroll area shows its bars as it will.
        QCoreApplication::processEvents();
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
        painter.drawPixmap((image.width() - dialog->width()) / 2, (image.height() - dialog->height()) / 2,
                           dialog->grab());
    }
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + fileName + QStringLiteral(".png"));
}
