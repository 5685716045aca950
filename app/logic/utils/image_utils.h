#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Images that arrive as base64 text, with a placeholder picture for anything missing,
// malformed or not PNG, JPEG, GIF or WebP.
class ImageUtils {
public:
    static constexpr const char *placeholderPath = ":/assets/placeholder.png";

    // The decoded picture, or the placeholder.
    static QImage getImageOrGeneric(const std::optional<QString> &base64);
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
};
