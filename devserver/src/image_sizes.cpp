/*
 * Turns sized image field names into pixel sides and scales base64 pictures down to them with Qt.
 * shrinkImage answers from a cache shared by the whole process and hands a miss to shrunk, which
 * decodes, scales and encodes again. A picture that can't be decoded or written gives the input
 * text back, and that result is cached too.
 */
#include "image_sizes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <map>
#include <mutex>
#include <utility>

namespace devserver {

std::optional<int> sizedImageSide(const std::string &field)
{
    for (int side : {1024, 512, 256, 128}) {
        if (field == "image_" + std::to_string(side))
            return side;
    }
    return std::nullopt;
}

namespace {

std::string shrunk(const std::string &base64, int side)
{
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    QBuffer input(&bytes);
    QImageReader reader(&input);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    // Decided before the pixels are decoded, so a picture that already fits is neither decoded nor
    // encoded again.
    if (format.isEmpty() || !size.isValid() || (size.width() <= side && size.height() <= side))
        return base64;
    QImage image = reader.read();
    if (image.isNull())
        return base64;
    // With side 512, a 2000 x 1000 picture becomes 512 x 256.
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, format);
    if (!writer.write(image))
        return base64;
    return out.toBase64().toStdString();
}

} // namespace

std::string shrinkImage(const std::string &base64, int side)
{
    // Reads run on the server's threads; the same few pictures are asked for again and again.
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::string> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    // The whole picture text is part of the key, so a changed picture can't meet an old result.
    auto key = std::make_pair(base64, side);
    const auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    // Checked before the insert: the cache grows to 65 entries at most, then starts over empty.
    if (cache.size() > 64)
        cache.clear();
    std::string out = shrunk(base64, side);
    cache.emplace(std::move(key), out);
    return out;
}

} // namespace devserver
