#include "qorb_camera/src/view/media_viewport.h"

#include "platform/bounded_reply.h"
#include "platform/detached_task.h"
#include "platform/off_thread.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace qorb::camera {

namespace {
constexpr int overlayTimeoutMs = 15000;
constexpr std::chrono::seconds overlayDeadline{20};
constexpr qint64 maxOverlayBytes = 8 * 1024 * 1024;
// Pixels the decoder may hold at once; JPEG scales while decoding, other formats decode whole.
constexpr qint64 maxOverlayDecodingPixels = 4096 * 4096;
constexpr int minOverlaySide = 1024;
constexpr int maxOverlaySide = 2048;

// The overlay decoded at no more than covers `shown` (at least a 1024 px box); null when it is no picture or its
// decoding would hold more than the bound.
QImage decodeOverlay(const QByteArray &bytes, QSize shown)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    // Loaded before the first layout, the viewport may still be at its minimum size.
    const QSize box = shown.expandedTo(QSize(minOverlaySide, minOverlaySide)).boundedTo(QSize(maxOverlaySide, maxOverlaySide));
    const QSize target = stored.scaled(box, Qt::KeepAspectRatioByExpanding).boundedTo(stored).expandedTo(QSize(1, 1));
    const int ratio = std::min(stored.width() / target.width(), stored.height() / target.height());
    const qint64 divisor = reader.format() != "jpeg" ? 1 : ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    if (qint64(stored.width()) * stored.height() / (divisor * divisor) > maxOverlayDecodingPixels)
        return {};
    if (target != stored)
        reader.setScaledSize(target);
    return reader.read();
}

QString assetPath(const QString &path)
{
    return path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1Char('/')) ? path : QStringLiteral(":/") + path;
}
} // namespace

FittedImage::FittedImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FittedImage::setImage(QImage image)
{
    _image = std::move(image);
    update();
}

void FittedImage::paintEvent(QPaintEvent *)
{
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, _image);
}

MediaViewport::MediaViewport(QWidget *parent)
    : QWidget(parent), _preview(new FittedImage(this)), _overlay(new FittedImage(this))
{
    setObjectName(QStringLiteral("photo-import-viewport"));
    _overlay->setObjectName(QStringLiteral("photo-import-overlay"));
    _overlay->hide();
    setMinimumSize(80, 80);
}

void MediaViewport::setPhoto(const std::optional<QString> &file)
{
    if (file == _photo)
        return;
    _photo = file;
    _previewSize = {};
    // The previous photo's preview is not shown over the new one while it is decoded.
    _preview->setImage({});
    _loadPreview();
}

void MediaViewport::setOverlay(const std::optional<QString> &overlay, bool isNetwork)
{
    const QString source = overlay ? (isNetwork ? QStringLiteral("net:") : QStringLiteral("asset:")) + *overlay : QString();
    if (source == _overlaySource)
        return;
    _overlaySource = source;
    _overlayLoading = false;
    _overlay->setImage({});
    _overlay->setVisible(overlay.has_value());
    if (!overlay)
        return;
    if (isNetwork)
        _loadNetworkOverlay(*overlay);
    else
        _overlay->setImage(QImage(assetPath(*overlay)));
}

void MediaViewport::_loadNetworkOverlay(const QString &address)
{
    if (!_network)
        _network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(overlayTimeoutMs);
    QNetworkReply *reply = _network->get(request);
    // Aborted past the cap or the deadline: an endless answer is never kept.
    const auto body = qorb::boundReply(reply, overlayDeadline, maxOverlayBytes);
    const QString source = _overlaySource;
    _overlayLoading = true;
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, source] {
        reply->deleteLater();
        body->collectRest(reply);
        if (source != _overlaySource)
            return;
        if (body->stop != qorb::BoundedBody::Stop::none || reply->error() != QNetworkReply::NoError) {
            _overlayLoading = false;
            return;
        }
        qorb::runDetached(_decodeOverlay(this, std::move(body->bytes), size(), source), QStringLiteral("photo overlay"));
    });
}

QCoro::Task<void> MediaViewport::_decodeOverlay(QPointer<MediaViewport> self, QByteArray bytes, QSize shown,
                                                QString source)
{
    // Off the UI thread: formats other than JPEG are decoded whole before they are scaled.
    QFuture<QImage> decoding = qorb::runOffThread([bytes, shown] { return decodeOverlay(bytes, shown); });
    QImage image = co_await decoding;
    if (!self || self->_overlaySource != source)
        co_return;
    self->_overlayLoading = false;
    self->_overlay->setImage(std::move(image));
}

void MediaViewport::_loadPreview()
{
    if (!_photo) {
        _preview->setImage({});
        return;
    }
    // One decode at a time: the one running starts the next when the photo or the size changed.
    // Not laid out yet: the first resize decodes it.
    if (_decoding || size().isEmpty())
        return;
    _decoding = true;
    _previewSize = size();
    qorb::runDetached(_decodePreview(this, *_photo, size()), QStringLiteral("photo preview"));
}

QCoro::Task<void> MediaViewport::_decodePreview(QPointer<MediaViewport> self, QString file, QSize box)
{
    // Decoded at the size shown, off the UI thread: a full-size photo would cost far more
    // memory and time.
    // Started apart from the await (GCC 12 destroys a temporary of an await expression twice).
    QFuture<QImage> decoding = qorb::runOffThread([file, box] {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid())
            reader.setScaledSize(full.scaled(box.boundedTo(full), Qt::KeepAspectRatio));
        return reader.read();
    });
    QImage image = co_await decoding;
    if (!self)
        co_return;
    self->_decoding = false;
    if (self->_photo != file) {
        self->_loadPreview();
        co_return;
    }
    self->_preview->setImage(std::move(image));
    if (self->_previewSize != self->size())
        self->_loadPreview();
}

void MediaViewport::resizeEvent(QResizeEvent *)
{
    _preview->setGeometry(rect());
    _overlay->setGeometry(rect());
    if (_photo && _previewSize != size())
        _loadPreview();
}

void MediaViewport::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
}

} // namespace qorb::camera
