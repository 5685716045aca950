/*
 * Shows an image attachment inline and, on request, on a page of its own with zooming and panning.
 * The preview uses a hidden NetworkImage purely as loader: its signals lead to _refresh, which
 * shows the loading or failure panel, and paintEvent draws the loaded picture. A click or key
 * toggles an overlay with the name and a zoom button, and that button pushes AttachmentZoomPage
 * onto the navigator. The page loads the address with a second NetworkImage and hands the result
 * to ZoomView, which keeps its own scale and offset.
 */
#include "ui/pages/orders/conversation/attachment_image_preview.h"

#include "logic/utils/picture_decoder.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/orders/conversation/titled_page.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/progress_spinner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kPlaceholderHeight = 160;
constexpr char32_t kZoomIn = 0xF00E;
constexpr char32_t kZoomOut = 0xF010;
constexpr char32_t kExpand = 0xF065;

// The picture's size in a box `width` wide: its own, scaled down when wider.
QSizeF shownSize(const QImage &image, int width)
{
    if (image.isNull() || width <= 0)
        return {};
    const QSizeF own = image.deviceIndependentSize();
    // The huge height leaves width as the one limit: 800 x 600 in a box 400 wide becomes 400 x
    // 300.
    return own.width() <= width ? own : own.scaled(width, 1e9, Qt::KeepAspectRatio);
}

// A determinate progress circle.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }
    void setPercent(int percent)
    {
        _percent = percent;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(AppTheme::tokens().divider, 4));
        p.drawEllipse(box);
        p.setPen(QPen(AppTheme::tokens().brand, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 * 16 puts the start at the top, and the minus sign runs it clockwise: 25 percent
        // gives -1440, a quarter turn.
        p.drawArc(box, 90 * 16, -int(360 * 16 * _percent / 100.0));
    }

private:
    int _percent = 0;
};

FitLabel *fitted(const QString &text, int lines, int minSize, int maxSize, QWidget *parent)
{
    auto *label = new FitLabel(text, parent);
    label->setFit(lines, minSize, maxSize);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The panels and the overlay are built before the loader, because its signals run _refresh, which
// uses them.
AttachmentImagePreviewWidget::AttachmentImagePreviewWidget(std::optional<QUrl> address, const QString &name,
                                                           QWidget *parent)
    : QWidget(parent), _address(std::move(address)), _name(name)
{
    setObjectName(QStringLiteral("attachmentPreview"));
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    _loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(_loading);
    loadingLayout->setSpacing(10);
    loadingLayout->addStretch();
    _spinner = new ProgressSpinner(40, _loading);
    _spinner->setColor(AppTheme::tokens().brand);
    auto *ring = new ProgressRing(_loading);
    ring->setObjectName(QStringLiteral("previewProgressRing"));
    ring->hide();
    loadingLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    _loadingText = new QLabel(_loading);
    _loadingText->setObjectName(QStringLiteral("previewLoadingText"));
    _loadingText->setFont(AppTheme::font(10));
    loadingLayout->addWidget(_loadingText, 0, Qt::AlignCenter);
    loadingLayout->addStretch();

    _failure = new QWidget(this);
    auto *failureLayout = new QVBoxLayout(_failure);
    failureLayout->addStretch();
    _errorTitle = fitted(qorb::tr(QStringLiteral("(Image not found)")), 2, 6, 12, _failure);
    _errorTitle->setObjectName(QStringLiteral("previewErrorTitle"));
    _errorReason = fitted(QString(), 2, 6, 12, _failure);
    _errorReason->setObjectName(QStringLiteral("previewErrorReason"));
    failureLayout->addWidget(_errorTitle);
    failureLayout->addWidget(_errorReason);
    failureLayout->addStretch();

    _band = new QWidget(this);
    _band->setObjectName(QStringLiteral("previewNameBand"));
    // Clicks on the band fall through to the preview and toggle the overlay. The zoom button is
    // not transparent and keeps its own clicks.
    _band->setAttribute(Qt::WA_TransparentForMouseEvents);
    _band->setAutoFillBackground(true);
    QPalette bandPalette = _band->palette();
    bandPalette.setColor(QPalette::Window, QColor(255, 255, 255, 153));
    _band->setPalette(bandPalette);
    auto *bandLayout = new QHBoxLayout(_band);
    bandLayout->setContentsMargins(10, 10, 10, 10);
    _bandName = new FitLabel(name, _band);
    _bandName->setFit(1, 10, 15);
    bandLayout->addWidget(_bandName);
    _zoom = new QToolButton(this);
    _zoom->setObjectName(QStringLiteral("previewZoom"));
    _zoom->setAccessibleName(qorb::tr(QStringLiteral("Zoom in")) + QStringLiteral(" ") + name);
    _zoom->setToolTip(_zoom->accessibleName());
    _zoom->setIcon(AppTheme::glyphIcon(kZoomIn, AppTheme::tokens().text, AppTheme::tokens().disabled));
    _zoom->setIconSize(QSize(64, 64));
    _zoom->setAutoRaise(true);
    connect(_zoom, &QToolButton::clicked, this, &AttachmentImagePreviewWidget::openZoom);
    _band->hide();
    _zoom->hide();

    // Without an address `_image` stays null, which state() reports as failed.
    if (_address) {
        _image = new NetworkImage(this);
        // Hidden because the preview paints the picture itself, under the overlay.
        _image->hide();
        _image->setSessionCookie(true);
        connect(_image, &NetworkImage::stateChanged, this, &AttachmentImagePreviewWidget::_refresh);
        connect(_image, &NetworkImage::progressChanged, this, &AttachmentImagePreviewWidget::_refresh);
        // Set after the connections, so that no early state change is missed.
        _image->setUrl(_address->toString(QUrl::FullyEncoded));
    }
    // Needed for the case without a loader, where no signal would ever bring up the failure panel.
    _refresh();
}

// Derived from the loader at every call rather than stored, so it cannot go stale. Whatever is
// neither failed nor loaded counts as loading, and State::loaded implies that `_image` is set,
// which the painting and height code rely on.
AttachmentImagePreviewWidget::State AttachmentImagePreviewWidget::state() const
{
    if (!_image || _image->state() == NetworkImage::State::failed)
        return State::failed;
    return _image->state() == NetworkImage::State::loaded ? State::loaded : State::loading;
}

QString AttachmentImagePreviewWidget::loadingText() const
{
    return state() == State::loading ? _loadingText->text() : QString();
}

QStringList AttachmentImagePreviewWidget::errorTexts() const
{
    if (state() != State::failed)
        return {};
    return {_errorTitle->text(), _errorReason->text()};
}

// Brings panels, texts and accessibility in line with the loader; it runs on every state or
// progress signal and can be repeated freely.
void AttachmentImagePreviewWidget::_refresh()
{
    const State now = state();
    const int percent = _image ? _image->progress() : 0;
    const bool known = _image && _image->progressKnown();
    _loadingText->setText(qorb::tr(QStringLiteral("Loading")) + QStringLiteral(" ") + QString::number(known ? percent : 0)
                          + QStringLiteral("%"));
    // The spinner stands in while the progress is unknown, with the text at 0%; once it is known,
    // the ring takes over.
    _spinner->setVisible(!known);
    // The ring is found by the object name set in the constructor. The static_cast is right only
    // as long as nothing else under `_loading` bears that name.
    if (auto *ring = _loading->findChild<QWidget *>(QStringLiteral("previewProgressRing"))) {
        ring->setVisible(known);
        static_cast<ProgressRing *>(ring)->setPercent(percent);
    }
    _loading->setVisible(now == State::loading);
    if (now == State::failed)
        _errorReason->setText(_image ? _image->errorText() : qorb::tr(QStringLiteral("Invalid attachment address")));
    _failure->setVisible(now == State::failed);
    setAccessibleDescription(now == State::failed ? errorTexts().join(QStringLiteral(" ")) : QString());
    // The wanted height depends on the state, so the parent layout must ask again when the
    // placeholder gives way to the picture.
    updateGeometry();
    update();
}

// A fixed placeholder height until the picture is loaded, then the scaled height rounded up, at
// least 24. A picture of 3000 x 2000 at width 320 is 213.3 high and gets 214; one of 100 x 10 gets
// 24.
int AttachmentImagePreviewWidget::heightForWidth(int width) const
{
    if (state() != State::loaded)
        return kPlaceholderHeight;
    return std::max(24, int(std::ceil(shownSize(_image->image(), width).height())));
}

QSize AttachmentImagePreviewWidget::sizeHint() const
{
    return {320, heightForWidth(320)};
}

// The children overlap, so they are placed by hand: both panels fill the preview, the band lies
// along the top and the zoom button sits in the middle.
void AttachmentImagePreviewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _loading->setGeometry(rect());
    _failure->setGeometry(rect());
    _band->setGeometry(0, 0, width(), _band->sizeHint().height());
    _zoom->setGeometry((width() - 80) / 2, (height() - 80) / 2, 80, 80);
}

void AttachmentImagePreviewWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (state() == State::loaded) {
        const QSizeF size = shownSize(_image->image(), width());
        // Centred, since the widget can be wider than a small picture, or taller because of the
        // minimum height.
        const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
        p.drawImage(target, _image->image());
    }
    // A translucent white veil over the picture. Child widgets are painted after their parent, so
    // the band and the button stay clear of it.
    if (_overlay)
        p.fillRect(rect(), QColor(255, 255, 255, 138));
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::tokens().brand, 2));
        // Drawn one pixel inside the edge, so the pen of width 2 is not cut off.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void AttachmentImagePreviewWidget::toggleOverlay()
{
    _overlay = !_overlay;
    _band->setVisible(_overlay);
    _zoom->setVisible(_overlay);
    // Raised above the siblings that were created later or cover the same area.
    _band->raise();
    _zoom->raise();
    update();
}

void AttachmentImagePreviewWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    toggleOverlay();
}

// Space, Return and Enter do what a click does, and stop here. Other keys go to the base class,
// which ignores them so that the parent can handle them.
void AttachmentImagePreviewWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toggleOverlay();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Does nothing without a navigator or an address. The page receives the address, not the picture,
// and loads it itself.
void AttachmentImagePreviewWidget::openZoom()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !_address)
        return;
    navigator->push(new AttachmentZoomPage(*_address, _name), QStringLiteral("attachment_zoom"));
}

// ---- full-screen view ----

class ZoomView : public QWidget {
public:
    explicit ZoomView(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }
    void setImage(const QImage &image)
    {
        // A new picture starts fitted, since the old scale and offset belonged to another one.
        _image = image;
        fit();
    }
    // A zoom of 1 means the whole picture just fits the view, whatever its size in pixels.
    void fit()
    {
        _zoom = 1;
        _offset = {};
        update();
    }
    // The range is 1 to 8 times the fitted size. From 1, nine steps of 1.25 reach about 7.45 and
    // the tenth stops at 8. The callers zoom out by 0.8, the inverse of 1.25, so one step in and
    // one out cancel unless a limit was hit.
    void zoomBy(qreal factor)
    {
        _zoom = std::clamp(_zoom * factor, 1.0, 8.0);
        update();
    }
    qreal zoom() const { return _zoom; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!_image.isNull()) {
            // Recomputed at each paint, so the picture follows a resized view. A picture of 1000 x
            // 500 in a 400 x 400 view has a base of 400 x 200; at zoom 2 it is 800 x 400, with its
            // corner at (-200, 0) plus the offset.
            const QSizeF base = QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatio);
            const QSizeF shown = base * _zoom;
            const QPointF topLeft = QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2) + _offset;
            p.drawImage(QRectF(topLeft, shown), _image);
        }
        if (hasFocus()) {
            p.setPen(QPen(AppTheme::tokens().brand, 1, Qt::DashLine));
            p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    void wheelEvent(QWheelEvent *event) override { zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8); }
    void mousePressEvent(QMouseEvent *event) override { _drag = event->position(); }
    // Mouse tracking is off by default, so moves arrive only while a button is held. Each adds the
    // distance since the last event, and `_drag` must then move along or that distance would be
    // counted again.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        _offset += event->position() - _drag;
        _drag = event->position();
        update();
    }
    // The arrows move the view, not the picture: Left shifts the picture 40 to the right and so
    // uncovers its left part. They break to reach the update below; zoomBy and fit already request
    // a repaint and return.
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Plus: case Qt::Key_Equal: zoomBy(1.25); return;
        case Qt::Key_Minus: zoomBy(0.8); return;
        case Qt::Key_0: fit(); return;
        case Qt::Key_Left: _offset.rx() += 40; break;
        case Qt::Key_Right: _offset.rx() -= 40; break;
        case Qt::Key_Up: _offset.ry() += 40; break;
        case Qt::Key_Down: _offset.ry() -= 40; break;
        default: QWidget::keyPressEvent(event); return;
        }
        update();
    }

private:
    QImage _image;
    qreal _zoom = 1;
    // How far the picture is moved from its centred place, in widget pixels and not scaled by the
    // zoom.
    QPointF _offset;
    // Where the pointer was at the last press or move.
    QPointF _drag;
};

AttachmentZoomPage::AttachmentZoomPage(const QUrl &address, const QString &name, QWidget *parent)
    : QWidget(parent), _loader(new NetworkImage(this)), _view(new ZoomView(this))
{
    setObjectName(QStringLiteral("attachmentZoomPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QWidget;
    auto *toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    // The label is a translation key, translated when the button is made.
    struct Tool {
        char32_t icon;
        const char *label;
        std::function<void()> act;
    };
    // The buttons use the same factors as the keys and the wheel, so the ways of zooming can be
    // mixed.
    for (const Tool &tool : {Tool{kZoomIn, QORB_TR_KEY("Zoom in"), [this] { _view->zoomBy(1.25); }},
             Tool{kZoomOut, QORB_TR_KEY("Zoom out"), [this] { _view->zoomBy(0.8); }},
             Tool{kExpand, QORB_TR_KEY("Fit to the page"), [this] { _view->fit(); }}}) {
        auto *button = new QToolButton(tools);
        button->setAccessibleName(qorb::tr(QString::fromLatin1(tool.label)));
        button->setToolTip(button->accessibleName());
        button->setIcon(AppTheme::glyphIcon(tool.icon, AppTheme::tokens().text, AppTheme::tokens().disabled));
        button->setIconSize(QSize(20, 20));
        connect(button, &QToolButton::clicked, this, tool.act);
        toolsLayout->addWidget(button);
    }
    _view->setAccessibleName(name);
    layout->addWidget(new TitledPage(name, _view, tools));
    // Just a loader here too; the picture is shown by `_view`.
    _loader->hide();
    // The same credentials as the preview: the cookie, only to the backend itself.
    _loader->setSessionCookie(true);
    // The hidden loader's own size says nothing about how large the picture will be shown, so the
    // decoding box is given outright.
    _loader->setDecodeBox(QSize(PictureDecoder::kMaxSide, PictureDecoder::kMaxSide));
    connect(_loader, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
        // Other states are passed over; until a picture is set, the view paints just its white
        // background and, when focused, the frame.
        if (state == NetworkImage::State::loaded)
            _view->setImage(_loader->image());
    });
    _loader->setUrl(address.toString(QUrl::FullyEncoded));
}

// Relative to the fitted size, so 1 means the whole picture is visible when it is not moved.
qreal AttachmentZoomPage::zoom() const
{
    return _view->zoom();
}
