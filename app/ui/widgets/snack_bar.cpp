/*
 * Shows a message as a label over the bottom of a window, one at a time. show() remembers the
 * latest bar in a static QPointer, which turns null once the bar is deleted, and a new message
 * deletes the bar before it. The bar filters its window's events to place itself again on a
 * resize.
 */
#include "ui/widgets/snack_bar.h"

#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

class SnackBarWidget : public QLabel {
public:
    SnackBarWidget(QWidget *window, const QString &text) : QLabel(text, window)
    {
        setObjectName(QStringLiteral("snackBar"));
        setAccessibleName(text);
        setWordWrap(true);
        setFont(AppTheme::font(14));
        setMargin(14);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, AppTheme::tokens().text);
        pal.setColor(QPalette::WindowText, AppTheme::tokens().surface);
        setPalette(pal);
        window->installEventFilter(this);
        _place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            _place();
        return QLabel::eventFilter(watched, event);
    }

private:
    void _place()
    {
        QWidget *w = parentWidget();
        // At least 16 px stay free on each side: a window 400 wide gives a bar of 368 at x 16, one
        // 1000 wide the full 560 at x 220.
        const int width = std::min(w->width() - 32, 560);
        const int height = heightForWidth(width);
        setGeometry((w->width() - width) / 2, w->height() - height - 24, width, height);
    }
};

QPointer<QLabel> &current()
{
    static QPointer<QLabel> c;
    return c;
}

} // namespace

void SnackBar::show(QWidget *context, const QString &text, int durationMs)
{
    if (!context)
        return;
    if (current())
        current()->deleteLater();
    auto *bar = new SnackBarWidget(context->window(), text);
    current() = bar;
    bar->show();
    bar->raise();
    // The bar is the timer's context object, so the call is dropped if the bar was deleted
    // earlier.
    QTimer::singleShot(durationMs, bar, [bar] { bar->deleteLater(); });
}
