/*
 * Shows the home banner and obtains its picture. The constructor takes a configured picture from
 * the shared cache or starts a coroutine download, and until one has arrived each paint falls back
 * to the built-in picture. The download reports through one callback that stores the image, fills
 * the cache and asks for a repaint, or passes the error on. Since the widget may be destroyed
 * while the reply is pending, both the coroutine and the callback hold it through a QPointer and
 * check it before use.
 */
#include "ui/widgets/home/home_header_banner.h"

#include "logic/utils/picture_decoder.h"
#include "platform/bounded_reply.h"
#include "platform/network_access.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/network_image.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace {

constexpr const char *kHeaderPicture = ":/assets/home_header.jpeg";
constexpr const char *kLogo = ":/assets/logo_black.svg";
constexpr int kImageTimeoutMs = 15000;

// Pictures of configured addresses, in the shared picture cache.
QString cacheKey(const QString &address)
{
    // The prefix keeps these entries apart from any stored under the bare address.
    return QStringLiteral("banner:") + address;
}

// A soft warm composition in the brand colours, used when the picture asset is missing:
// drawn at each paint to cover `box`, so that no picture of it is kept.
constexpr QSizeF kHeaderDesign(1600, 400);

void paintHeader(QPainter &p, const QRect &box)
{
    // The larger ratio makes the design cover the box, and the surplus is cut evenly on both
    // sides. A box of 1200x200 gives max(0.75, 0.5) = 0.75, so the design becomes 1200x300 and
    // moves up by 50.
    const qreal scale = std::max(box.width() / kHeaderDesign.width(), box.height() / kHeaderDesign.height());
    const QRectF area(0, 0, kHeaderDesign.width(), kHeaderDesign.height());
    const auto &t = AppTheme::tokens();
    p.save();
    p.setClipRect(box);
    p.translate(box.x() + (box.width() - kHeaderDesign.width() * scale) / 2,
                box.y() + (box.height() - kHeaderDesign.height() * scale) / 2);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, area.width(), area.height());
    ground.setColorAt(0, t.surfaceWarm);
    ground.setColorAt(0.55, QColor(0xFB, 0xE3, 0xBD));
    ground.setColorAt(1, t.brand.lighter(115));
    p.fillRect(area, ground);
    // Some centres lie outside the design, such as y = -60, so only part of those glows is seen;
    // the clip cuts the rest.
    const struct {
        QPointF centre;
        qreal radius;
        int alpha;
    } glows[] = {{{1250, 60}, 340, 120}, {{1500, 360}, 260, 90}, {{880, 420}, 300, 70}, {{300, -60}, 260, 60}};
    for (const auto &g : glows) {
        QRadialGradient glow(g.centre, g.radius);
        QColor c = t.brand;
        c.setAlpha(g.alpha);
        glow.setColorAt(0, c);
        // Fading to the same colour with zero alpha, not to another colour, lets the rim vanish
        // without a change of hue.
        c.setAlpha(0);
        glow.setColorAt(1, c);
        // The waves below rely on this too: they set only a brush and would otherwise be outlined.
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(g.centre, g.radius, g.radius);
    }
    // Gentle waves across the lower part.
    for (int i = 0; i < 3; ++i) {
        QPainterPath wave;
        // The bases are 300, 328 and 356 with alphas 70, 100 and 130, so the white grows denser
        // towards the bottom where the waves overlap.
        const qreal base = 300 + i * 28;
        wave.moveTo(0, base);
        wave.cubicTo(400, base - 70 + i * 10, 900, base + 60, area.width(), base - 40);
        wave.lineTo(area.width(), area.height());
        wave.lineTo(0, area.height());
        wave.closeSubpath();
        QColor c = Qt::white;
        c.setAlpha(70 + i * 30);
        p.setBrush(c);
        p.drawPath(wave);
    }
    p.restore();
}

// Fills the box without distorting the image, cropping it evenly around the centre. An 800x600
// image in a 1200x300 box is scaled to 1200x900 and starts 300 above the box. A null image or
// empty box draws nothing, so the scaling never starts from an empty size.
void drawCovering(QPainter &p, const QRect &box, const QImage &image)
{
    if (image.isNull() || box.isEmpty())
        return;
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.x() + (box.width() - scaled.width()) / 2, box.y() + (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    p.save();
    p.setClipRect(box);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

// Arguments are taken by value so that they live in the coroutine across the wait. Calls done at
// most once, with either an image and an empty error or a null image and a message, and not at all
// if the banner has gone.
QCoro::Task<void> fetchImage(QPointer<HomeHeaderBanner> banner, QString address,
                             std::function<void(QImage, QString)> done)
{
    // Held until the coroutine ends, because a network manager that is destroyed takes its replies
    // with it.
    const std::shared_ptr<QNetworkAccessManager> manager = qorb::plainNetworkAccess();
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kImageTimeoutMs);
    // The coroutine resumes from the reply's own signal, so the reply is released with deleteLater
    // and not deleted on the spot.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(manager->get(request),
                                                                     [](QNetworkReply *r) { r->deleteLater(); });
    const std::shared_ptr<qorb::BoundedBody> body =
        qorb::boundReply(reply.get(), std::chrono::milliseconds(kImageTimeoutMs), NetworkImage::kMaxBytes);
    co_await reply.get();
    if (!banner)
        co_return;
    // Tested before the general error, so that an oversized body gets its own message even when
    // the reply carries an error as well.
    if (body->stop == qorb::BoundedBody::Stop::tooLarge) {
        done({}, QStringLiteral("The image is larger than %1 bytes").arg(NetworkImage::kMaxBytes));
        co_return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        done({}, reply->errorString());
        co_return;
    }
    body->collectRest(reply.get());
    // The banner spans the window: its widest box covers it.
    const QImage image = PictureDecoder::decode(body->bytes, QSize(PictureDecoder::kMaxSide, 640));
    if (image.isNull()) {
        done({}, QStringLiteral("The image could not be decoded"));
        co_return;
    }
    done(image, {});
}

} // namespace

// An absent, empty or blank address ends up as the same empty string, which means the built-in
// picture.
HomeHeaderBanner::HomeHeaderBanner(std::optional<QString> imageUrl, std::function<void()> onTap,
                                   ImageError onImageError, QWidget *parent)
    : QWidget(parent), _imageUrl(imageUrl.value_or(QString()).trimmed()), _onTap(std::move(onTap)),
      _onImageError(std::move(onImageError))
{
    setObjectName(QStringLiteral("homeHeaderBanner"));
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qorb::tr(QStringLiteral("Home banner")));
    }
    _buildBackgroundImage();
}

void HomeHeaderBanner::paintBuiltInPicture(QPainter &p, const QRect &box)
{
    // The picture asset, when the build has one; decoded once.
    static const QImage asset = [] {
        if (!QFile::exists(QString::fromLatin1(kHeaderPicture)))
            return QImage();
        QImageReader reader(QString::fromLatin1(kHeaderPicture));
        reader.setAutoTransform(true);
        return reader.read();
    }();
    if (!asset.isNull())
        drawCovering(p, box, asset);
    else
        paintHeader(p, box);
}

void HomeHeaderBanner::_buildBackgroundImage()
{
    if (_imageUrl.isEmpty())
        return;
    if (const QImage *cached = PictureDecoder::cache().object(cacheKey(_imageUrl))) {
        // The copy shares its pixels with the cached image and stays valid if the cache drops the
        // entry later.
        _networkImage = *cached;
        return;
    }
    QPointer<HomeHeaderBanner> self(this);
    const QString address = _imageUrl;
    // The returned task is not kept: the download runs on by itself and may outlive this widget.
    fetchImage(self, address, [self, address](QImage image, QString error) {
        if (!self)
            return;
        if (image.isNull()) {
            // _networkImage stays null after a failure, so the built-in picture remains on show.
            if (self->_onImageError)
                self->_onImageError(address, error);
            return;
        }
        PictureDecoder::insert(cacheKey(address), image);
        self->_networkImage = image;
        self->update();
    });
}

void HomeHeaderBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (_networkImage.isNull())
        paintBuiltInPicture(p, rect());
    else
        drawCovering(p, rect(), _networkImage);
    static QSvgRenderer logo{QString::fromLatin1(kLogo)};
    if (logo.isValid()) {
        // The logo is fitted into this box, kept at its left edge and centred vertically. A 200x50
        // logo becomes 100x25 and starts at y = 0.5 + 15.5 = 16.
        QRectF box(60, 0.5, 100, 56);
        const QSizeF natural = QSizeF(logo.defaultSize()).scaled(box.size(), Qt::KeepAspectRatio);
        box = QRectF(box.x(), box.y() + (box.height() - natural.height()) / 2, natural.width(), natural.height());
        logo.render(&p, box);
    }
}

void HomeHeaderBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the banner counts, so dragging off it before letting go cancels the
    // tap.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _onTap();
    QWidget::mouseReleaseEvent(event);
}
