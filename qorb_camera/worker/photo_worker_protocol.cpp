/*
 * Encodes and decodes the messages exchanged with the normalisation worker. Each starts with a
 * four-byte magic, followed by big-endian numbers and one blob that must fill the rest exactly.
 * Encoder and decoder share no field table, so a change to the order or width of a field has to be
 * made in both.
 */
#include "qorb_camera/worker/photo_worker_protocol.h"

#include <QtEndian>

namespace qorb::camera::worker {

namespace {

constexpr char requestMagic[] = "QPN1";
constexpr char replyMagic[] = "QPR1";
// Kept apart from the failure codes, which decodeReply accepts only below importFailureCount.
constexpr std::uint8_t replyOk = 0xFF;

// The template argument sets the width on the wire, so callers name it explicitly.
template<typename T>
void put(QByteArray &out, T value)
{
    char raw[sizeof(T)];
    qToBigEndian(value, raw);
    out.append(raw, sizeof(T));
}

// Reads fixed-size numbers and blobs from the front of a view.
class Reader {
public:
    // Only a view is held: the bytes must outlive the reader.
    explicit Reader(QByteArrayView bytes) : _rest(bytes) {}

    template<typename T>
    bool take(T &value)
    {
        if (_rest.size() < qsizetype(sizeof(T)))
            return false;
        value = qFromBigEndian<T>(_rest.data());
        _rest = _rest.sliced(sizeof(T));
        return true;
    }
    bool expect(QByteArrayView magic)
    {
        if (!_rest.startsWith(magic))
            return false;
        _rest = _rest.sliced(magic.size());
        return true;
    }
    bool blob(QByteArray &out)
    {
        std::uint64_t length = 0;
        // Too few and too many bytes are both refused: a length of 10 fails with 9 or 11 bytes
        // left.
        if (!take(length) || length != std::uint64_t(_rest.size()))
            return false;
        out = _rest.toByteArray();
        _rest = {};
        return true;
    }

private:
    QByteArrayView _rest;
};

} // namespace

QByteArray encodeRequest(const Request &r)
{
    QByteArray out(requestMagic, 4);
    // Magic and numbers take 4 + 36 = 40 bytes, so the reserve covers the whole message.
    out.reserve(r.input.size() + 64);
    put<std::uint32_t>(out, r.maxWidth);
    put<std::uint32_t>(out, r.maxHeight);
    put<std::uint64_t>(out, r.maxPixels);
    put<std::int64_t>(out, r.maxOutputBytes);
    put<std::int32_t>(out, r.jpegQuality);
    put<std::uint64_t>(out, std::uint64_t(r.input.size()));
    out.append(r.input);
    return out;
}

std::optional<Request> decodeRequest(QByteArrayView bytes)
{
    Reader in(bytes);
    Request r;
    std::int32_t quality = 0;
    // Reads in the order encodeRequest writes; the first field that fails ends the chain.
    if (!in.expect(QByteArrayView(requestMagic, 4)) || !in.take(r.maxWidth) || !in.take(r.maxHeight)
        || !in.take(r.maxPixels) || !in.take(r.maxOutputBytes) || !in.take(quality) || !in.blob(r.input))
        return std::nullopt;
    if (quality < 0 || quality > 100)
        return std::nullopt;
    r.jpegQuality = quality;
    return r;
}

QByteArray encodeReply(const Reply &reply)
{
    QByteArray out(replyMagic, 4);
    out.reserve(reply.jpeg.size() + 16);
    out.append(char(reply.failure ? std::uint8_t(*reply.failure) : replyOk));
    // A failure is sent with length 0 and no bytes, even if the reply holds some.
    put<std::uint64_t>(out, reply.failure ? 0 : std::uint64_t(reply.jpeg.size()));
    if (!reply.failure)
        out.append(reply.jpeg);
    return out;
}

std::optional<Reply> decodeReply(QByteArrayView bytes)
{
    Reader in(bytes);
    std::uint8_t code = 0;
    Reply reply;
    if (!in.expect(QByteArrayView(replyMagic, 4)) || !in.take(code) || !in.blob(reply.jpeg))
        return std::nullopt;
    if (code == replyOk)
        return reply;
    // The range is checked before the cast to the enum, and a failure that carries image bytes is
    // refused as malformed.
    if (code >= importFailureCount || !reply.jpeg.isEmpty())
        return std::nullopt;
    reply.failure = ImportFailure(code);
    return reply;
}

} // namespace qorb::camera::worker
