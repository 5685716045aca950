#pragma once

#include "logic/utils/picture_decoder.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Images that arrive as base64 text, with a placeholder picture for anything missing,
// malformed or not PNG, JPEG, GIF or WebP. Pictures are decoded to cover `box` at most (device
// pixels) and shared through the picture cache; one too large to decode shows the placeholder.
class ImageUtils {
public:
    static constexpr const char *placeholderPath = ":/assets/placeholder.png";

    // The decoded picture, or the placeholder.
    static QImage getImageOrGeneric(const std::optional<QString> &base64, QSize box = PictureDecoder::kDefaultBox);
    // The decoded picture, or a null image.
    static QImage getImageOrNull(const QString &base64, QSize box = PictureDecoder::kDefaultBox);
    // The decoded bytes when they form a supported image.
    static std::optional<QByteArray> getImageBytesOrNull(const QString &base64);
    // The placeholder, logged as a warning: shown where an image cannot be drawn.
    static QImage imageErrorPlaceholder();
    static QImage placeholder();

    // Trims, pads with "=" to a multiple of four and decodes standard base64.
    // Throws std::invalid_argument on other characters or malformed data.
    static QByteArray _safeBase64Decode(const QString &text);
    static bool _isValidImageData(const QByteArray &bytes);
    static bool _isGif(const QByteArray &bytes);

private:
    // Through the picture cache.
    static QImage decoded(const QByteArray &bytes, QSize box);
};
