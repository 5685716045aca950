/*
 * Covers a window with a blurred, darkened picture of itself and a spinner, and takes the keyboard
 * focus while it is up. LoadingOverlay holds at most one overlay for the whole program in _entry:
 * show() builds it as a child of the context's window, and hide() detaches and deletes it. The
 * picture is taken once, at construction; later resizes only stretch it, through an event filter
 * on the window.
 */
#include "ui/modals/loading_overlay.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Turns null by itself when the window is destroyed and takes the overlay with it, so a later
// show() can build a new one.
QPointer<QWidget> LoadingOverlay::_entry;

namespace {

// Blurred copy of the window under a 50 % black veil; swallows input while shown.
class OverlayWidget : public QWidget {
public:
    explicit OverlayWidget(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("loadingOverlay"));
        setFocusPolicy(Qt::StrongFocus);
        // Blurred backdrop: the window drawn at a quarter of its size, shrunk smoothly once more
        // and stretched back with smooth scaling when painted. Far fewer pixels than a whole
        // grab blurred at full size, so showing the overlay costs the UI thread little.
        const QSize full = window->size();
        if (!full.isEmpty()) {
            // A window of 1280 x 800 is drawn at 320 x 200 and then shrunk to 128 x 80. The lower
            // bound of 1 x 1 keeps a very small window from giving a null image.
            QImage quarter((full / 4).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
            // DrawChildren alone leaves out the window's own background, so the image is filled
            // with its colour first.
            quarter.fill(window->palette().color(QPalette::Window));
            {
                // The inner scope ends the painter before the image is read for scaling.
                QPainter painter(&quarter);
                // The factors come from the real image size, since the division by 4 rounds: a
                // width of 1283 gives 321 pixels, not exactly a quarter.
                painter.scale(qreal(quarter.width()) / full.width(), qreal(quarter.height()) / full.height());
                window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            _backdrop = quarter.scaled((full / 10).expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                Qt::SmoothTransformation);
        }
        auto *layout = new QVBoxLayout(this);
        layout->addStretch(1);
        auto *spinner = new ProgressSpinner(48, this);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addSpacing(16);
        _label = new QLabel(this);
        _label->setObjectName(QStringLiteral("loadingOverlayText"));
        _label->setFont(AppTheme::font(18));
        QPalette pal = _label->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        _label->setPalette(pal);
        _label->setStyleSheet(QString());
        _label->setAlignment(Qt::AlignCenter);
        layout->addWidget(_label, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        // Needs _label, so it comes after the label is made.
        _retranslate();
        QObject::connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this,
                         [this] { _retranslate(); });
        setGeometry(window->rect());
        // The overlay is in no layout of the window, so it has to follow the window's size itself.
        window->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The backdrop is null when the window had no size at construction; then only the veil is
        // painted.
        if (!_backdrop.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), _backdrop);
        }
        p.fillRect(rect(), AppTheme::tokens().veil);
    }
    // An ignored key event would travel on to the parent window; accepting it stops it here.
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    // Returning true reports Tab as handled although the focus has not moved, so it cannot reach
    // the widgets below.
    bool focusNextPrevChild(bool) override { return true; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed: the base returns false, and the window still handles its own
        // resize.
        return QWidget::eventFilter(watched, event);
    }

private:
    void _retranslate()
    {
        _label->setText(qorb::tr(QStringLiteral("Working")));
        setAccessibleName(_label->text());
    }
    QImage _backdrop;
    QLabel *_label;
};

} // namespace

// Calls are not counted: after two calls to show(), one hide() removes the overlay.
void LoadingOverlay::show(QWidget *context)
{
    if (_entry || !context)
        return;
    QWidget *window = context->window();
    auto *overlay = new OverlayWidget(window);
    _entry = overlay;
    overlay->show();
    overlay->raise();
    // Takes the focus from the widget below, which would otherwise go on receiving keys.
    overlay->setFocus(Qt::OtherFocusReason);
}

void LoadingOverlay::hide()
{
    if (!_entry)
        return;
    QWidget *entry = _entry;
    // Cleared before the deferred deletion, so isShown() is false at once and a show() that
    // follows builds a new overlay while the old one still awaits deletion.
    _entry = nullptr;
    entry->hide();
    entry->deleteLater();
}

bool LoadingOverlay::isShown()
{
    return bool(_entry);
}

QWidget *LoadingOverlay::current()
{
    return _entry;
}
