/*
 * Turns base64 text into pictures in three steps: strict decoding, a check of the leading
 * signature bytes, then decoding to fit the box through the shared picture cache.
 * getImageOrGeneric() answers a failure of these steps with the placeholder, while
 * getImageOrNull() and getImageBytesOrNull() answer with nothing. Bad text is reported by an
 * exception inside the class, and the getters catch it.
 */
#include "logic/utils/image_utils.h"

#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcImageUtils, "qorb.image_utils")

namespace {

bool startsWith(const QByteArray &bytes, qsizetype offset, const char *signature, qsizetype length)
{
    return bytes.size() >= offset + length && bytes.mid(offset, length) == QByteArray(signature, length);
}

bool isBase64Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
        || u == '=';
}

// Neutral grey picture used when the packaged placeholder is not available.
QImage generatedPlaceholder()
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0xE0, 0xE0));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xBD, 0xBD, 0xBD));
    painter.drawRect(24, 30, 48, 36);
    return image;
}

} // namespace

QByteArray ImageUtils::_safeBase64Decode(const QString &text)
{
    try {
        QString padded = text.trimmed();
        // Unpadded text is accepted: "QQ" becomes "QQ==". Five characters would need three "=",
        // which the padding check below refuses.
        while (padded.size() % 4 != 0)
            padded.append(QLatin1Char('='));
        for (const QChar c : std::as_const(padded)) {
            // Whitespace inside the text and the URL-safe "-" and "_" are refused here; only the
            // ends were trimmed.
            if (!isBase64Char(c))
                throw std::invalid_argument("Invalid base64 characters");
        }
        // "=" only as the final padding, at most two.
        if (const qsizetype firstPad = padded.indexOf(QLatin1Char('=')); firstPad >= 0) {
            // Everything from the first "=" on must be "=": "QQ=A" has a tail of 2 but one "=", so
            // it fails.
            const qsizetype tail = padded.size() - firstPad;
            if (tail > 2 || padded.count(QLatin1Char('=')) != tail)
                throw std::invalid_argument("Invalid base64 padding");
        }
        auto result = QByteArray::fromBase64Encoding(padded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            throw std::invalid_argument("Invalid base64 data");
        return *result;
    } catch (const std::exception &e) {
        // Logged here and again by the getters that catch it; the rethrow lets each choose its own
        // fallback.
        qCWarning(lcImageUtils).noquote() << "Base64 decode failed: " + QString::fromUtf8(e.what());
        throw;
    }
}

bool ImageUtils::_isValidImageData(const QByteArray &bytes)
{
    // Shorter data cannot hold PNG's signature; startsWith() checks the length again, as WebP
    // needs 12 bytes.
    if (bytes.size() < 8)
        return false;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n", 8))
        return true;
    if (startsWith(bytes, 0, "\xFF\xD8\xFF", 3))
        return true;
    if (_isGif(bytes))
        return true;
    // Bytes 4 to 7 hold the RIFF chunk's size, which varies, so they are not compared.
    return startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4);
}

bool ImageUtils::_isGif(const QByteArray &bytes)
{
    return startsWith(bytes, 0, "GIF87a", 6) || startsWith(bytes, 0, "GIF89a", 6);
}

QImage ImageUtils::placeholder()
{
    // Made once, on the first call, and kept for the rest of the run, even when it is the
    // generated picture.
    static const QImage image = [] {
        QImage loaded(QString::fromLatin1(placeholderPath));
        if (loaded.isNull()) {
            qCWarning(lcImageUtils) << "Placeholder resource missing; using a generated picture";
            return generatedPlaceholder();
        }
        return loaded;
    }();
    return image;
}

QImage ImageUtils::imageErrorPlaceholder()
{
    qCWarning(lcImageUtils) << "Image could not be drawn; showing the placeholder";
    return placeholder();
}

QImage ImageUtils::getImageOrGeneric(const std::optional<QString> &base64, QSize box)
{
    if (!base64 || base64->isEmpty())
        return placeholder();
    try {
        const QByteArray bytes = _safeBase64Decode(*base64);
        if (!_isValidImageData(bytes)) {
            qCWarning(lcImageUtils) << "Unsupported image data; showing the placeholder";
            return placeholder();
        }
        QImage image = decoded(bytes, box);
        // A matching signature does not prove that the rest decodes.
        if (image.isNull())
            return imageErrorPlaceholder();
        return image;
    } catch (const std::exception &e) {
        qCCritical(lcImageUtils).noquote() << "Error processing base64 image: " + QString::fromUtf8(e.what());
        return placeholder();
    }
}

QImage ImageUtils::getImageOrNull(const QString &base64, QSize box)
{
    const std::optional<QByteArray> bytes = getImageBytesOrNull(base64);
    return bytes ? decoded(*bytes, box) : QImage();
}

QImage ImageUtils::decoded(const QByteArray &bytes, QSize box)
{
    // The box is part of the key, as the same bytes decoded for another size are another picture.
    const QString key = QStringLiteral("data:%1:%2x%3")
                            .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()))
                            .arg(box.width())
                            .arg(box.height());
    // Returned by value: the copy shares the pixels and stays valid if the cache later drops its
    // entry.
    if (const QImage *cached = PictureDecoder::cache().object(key))
        return *cached;
    const QImage image = PictureDecoder::decode(bytes, box);
    // Failures are not cached, so a picture that cannot be decoded is tried again on each call.
    if (!image.isNull())
        PictureDecoder::insert(key, image);
    return image;
}

std::optional<QByteArray> ImageUtils::getImageBytesOrNull(const QString &base64)
{
    if (base64.isEmpty())
        return std::nullopt;
    try {
        QByteArray bytes = _safeBase64Decode(base64);
        if (!_isValidImageData(bytes))
            return std::nullopt;
        return bytes;
    } catch (const std::exception &e) {
        qCWarning(lcImageUtils).noquote() << "Failed to decode base64 image bytes: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}
