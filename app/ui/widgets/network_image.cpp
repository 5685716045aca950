/*
 * Fetches a picture over HTTP, decodes it to suit the widget's box and paints it, or a placeholder
 * until there is one. setUrl() drops the load before it, then either fails, takes the picture from
 * the shared cache or starts a request, whose end _finished() turns into a picture or an error.
 * Failures go through _fail(), and state changes through _setState(), which tells listeners and
 * repaints. The session cookie setting, size cap, timeout and decode box are read by setUrl() or
 * during the load, so set them first.
 */
#include "ui/widgets/network_image.h"

#include "logic/session/session_cookie.h"
#include "logic/utils/picture_decoder.h"
#include "platform/network_access.h"
#include "ui/theme/app_theme.h"

#include <QCache>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

Q_LOGGING_CATEGORY(lcNetworkImage, "qorb.ui.network_image")

namespace {

QNetworkAccessManager &network()
{
    return *qorb::plainNetworkAccess();
}

QCache<QString, QImage> &cache()
{
    return PictureDecoder::cache();
}

} // namespace

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(16, 16);
}

NetworkImage::~NetworkImage()
{
    // Aborting finishes the reply at once: nothing of this half-destroyed widget may run.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
    }
}

void NetworkImage::clearCache()
{
    cache().clear();
}

void NetworkImage::setFit(Fit fit)
{
    _fit = fit;
    update();
}

QSize NetworkImage::decodeBox() const
{
    if (_decodeBox.isValid())
        return _decodeBox;
    // Laid out or not yet: at least a card's picture, at the screen's density.
    return (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(256, 256));
}

// The box is part of the key, so a picture decoded for a small box is not reused for a larger one.
// A 100x80 widget at ratio 2 asks for 200x160, which decodeBox() raises to 256x256.
QString NetworkImage::_cacheKey(bool withCookie) const
{
    const QSize box = decodeBox();
    const QString key = _url.toString() + QStringLiteral("@%1x%2").arg(box.width()).arg(box.height());
    // A picture fetched with a session is kept apart per session (the id itself is not kept).
    if (!withCookie)
        return key;
    const QByteArray session = QCryptographicHash::hash(SessionCookie::currentId().toUtf8(), QCryptographicHash::Sha1).toHex();
    return key + QStringLiteral("#") + QString::fromLatin1(session);
}

void NetworkImage::setUrl(const QString &url)
{
    if (_reply) {
        // abort() emits finished at once; still connected, it would run _finished() for the old
        // address.
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
    _url = QUrl(url, QUrl::StrictMode);
    _image = QImage();
    _progress = 0;
    _progressKnown = false;
    _error.clear();
    const QString scheme = _url.scheme().toLower();
    if (url.isEmpty() || !_url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || _url.host().isEmpty()) {
        _fail(QStringLiteral("not a web address"));
        return;
    }
    const bool withCookie = _sendCookie && SessionCookie::mayCarry(_url);
    if (_sendCookie && !withCookie)
        qCDebug(lcNetworkImage) << "Loading without the session cookie";
    // Key and box are fixed here because the widget may be resized during the load: _finished()
    // must store the picture under the box it was decoded for.
    _pendingKey = _cacheKey(withCookie);
    _pendingBox = decodeBox();
    if (const QImage *cached = cache().object(_pendingKey)) {
        _image = *cached;
        _progress = 100;
        _setState(State::loaded);
        return;
    }

    _reply = network().get(SessionCookie::resourceRequest(_url, withCookie, _timeout));
    _reply->setParent(this);
    connect(_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // A stated total over the cap ends the load early; the received count covers answers that
        // state no size, where total is -1.
        if (received > _maxBytes || total > _maxBytes) {
            _fail(QStringLiteral("over the size cap"));
            return;
        }
        // 512 of 2048 bytes give 25; an unknown total keeps 0.
        const int percent = total > 0 ? int(received * 100 / total) : 0;
        // A size stated once stays known; one notice for both changes.
        const bool nowKnown = _progressKnown || total > 0;
        if (percent != _progress || nowKnown != _progressKnown) {
            _progressKnown = nowKnown;
            _progress = percent;
            emit progressChanged(percent);
            update();
        }
    });
    connect(_reply, &QNetworkReply::finished, this, &NetworkImage::_finished);
    _setState(State::loading);
}

void NetworkImage::_finished()
{
    QNetworkReply *reply = _reply;
    if (!reply)
        return;
    // Cleared first, so that _fail() below finds no running reply to abort and a listener may call
    // setUrl() again.
    _reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The aborts in this class disconnect first, so a cancelled reply that gets here was ended
        // by the transfer timeout.
        _fail(reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("timed out")
              : status >= 400 ? QStringLiteral("HTTP %1").arg(status)
                              : QStringLiteral("network error"));
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > _maxBytes) {
        _fail(QStringLiteral("over the size cap"));
        return;
    }
    const QImage image = PictureDecoder::decode(bytes, _pendingBox);
    if (image.isNull()) {
        _fail(QStringLiteral("not a picture"));
        return;
    }
    _image = image;
    PictureDecoder::insert(_pendingKey, image);
    _progress = 100;
    _setState(State::loaded);
}

void NetworkImage::_fail(const QString &why)
{
    qCInfo(lcNetworkImage).noquote() << "Picture not shown:" << why;
    _error = why;
    if (_reply) {
        QNetworkReply *reply = _reply;
        // _reply is cleared and the signals cut before abort(), which would otherwise lead back
        // into _finished() and report a second failure.
        _reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    _image = QImage();
    _setState(State::failed);
}

void NetworkImage::_setState(State state)
{
    // Stored before the signal, so a slot that asks state() gets the new value; callers set image,
    // error and progress beforehand for the same reason.
    _state = state;
    emit stateChanged(state);
    update();
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    QImage shown = _image;
    if (shown.isNull()) {
        p.fillRect(box, AppTheme::tokens().surfaceMuted);
        shown = QImage(QStringLiteral(":/assets/placeholder.png"));
    }
    if (!shown.isNull()) {
        // The placeholder is fitted whole even when the picture itself would cover the box.
        const bool cover = _fit == Fit::cover && !_image.isNull();
        // A 400x200 picture in a 100x100 box becomes 200x100 when covering, with 50 cut off left
        // and right by the clip, and 100x50 when fitting.
        const QSizeF size = QSizeF(shown.size()).scaled(box.size(), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
        p.setClipRect(box);
        p.drawImage(target, shown);
    }
    if (_state == State::loading) {
        const QRectF track(0, box.height() - 4, box.width(), 4);
        p.fillRect(track, AppTheme::tokens().divider);
        // At 25 percent a 200 wide track is filled for 50; while the size is unknown only the
        // empty track shows.
        p.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * _progress / 100.0, track.height())),
                   AppTheme::tokens().brand);
    }
}
