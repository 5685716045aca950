#include "platform/transfer/content_decoding.h"

#include <algorithm>
#include <utility>

#include <brotli/decode.h>
#include <zlib.h>

namespace qorb {

// One coding undone, its output bounded.
class ContentDecoding::Stage {
public:
    enum class State { reading, ended, full, failed };

    virtual ~Stage() = default;
    // The decoded bytes that the next raw bytes bring, up to `limit` in all.
    virtual QByteArray feed(QByteArrayView raw, qint64 limit) = 0;
    // Reading a stream, at its end, past the output bound, or unable to go on.
    State state() const { return _state; }

protected:
    bool _done() const { return _state == State::full || _state == State::failed; }

    State _state = State::reading;
    qint64 _produced = 0;
};

namespace {

using State = ContentDecoding::Stage::State;

constexpr qsizetype kBuffer = 16 * 1024;

// The stream's format (gzip, zlib or raw deflate) is told by its first bytes, whatever the
// coding's name says.
class Inflater final : public ContentDecoding::Stage {
public:
    ~Inflater() override
    {
        if (_started)
            inflateEnd(&_z);
    }

    QByteArray feed(QByteArrayView raw, qint64 limit) override
    {
        if (raw.isEmpty() || _done())
            return {};
        if (!_started) {
            _head.append(raw);
            if (_head.size() < 2)
                return {};
            if (!_start()) {
                _state = State::failed;
                return {};
            }
            return _inflate(QByteArray(std::exchange(_head, {})), limit);
        }
        return _inflate(raw, limit);
    }

private:
    bool _start()
    {
        const auto b0 = uchar(_head[0]);
        const auto b1 = uchar(_head[1]);
        _gzip = b0 == 0x1f && b1 == 0x8b;
        const bool zlib = (b0 & 0x0f) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0;
        const int windowBits = _gzip ? 16 + MAX_WBITS : zlib ? MAX_WBITS : -MAX_WBITS;
        _started = inflateInit2(&_z, windowBits) == Z_OK;
        return _started;
    }

    QByteArray _inflate(QByteArrayView raw, qint64 limit)
    {
        QByteArray out;
        char buffer[kBuffer];
        qsizetype at = 0;
        // The last call filled the buffer: more output may come without more input.
        bool outputLeft = false;
        for (;;) {
            if (_z.avail_in == 0 && at < raw.size()) {
                const qsizetype step = std::min<qsizetype>(raw.size() - at, 1 << 20);
                _z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data() + at));
                _z.avail_in = uInt(step);
                at += step;
            }
            if (_z.avail_in == 0 && !outputLeft)
                break;
            if (_produced >= limit) {
                _state = State::full;
                break;
            }
            if (_state == State::ended) {
                if (_z.avail_in == 0)
                    break;
                // Bytes after the stream's end: another gzip member, or no part of the coding.
                if (!_gzip || inflateReset(&_z) != Z_OK) {
                    _state = State::failed;
                    break;
                }
                _state = State::reading;
            }
            _z.next_out = reinterpret_cast<Bytef *>(buffer);
            _z.avail_out = uInt(std::min<qint64>(kBuffer, limit - _produced));
            const uInt before = _z.avail_in;
            const int result = inflate(&_z, Z_NO_FLUSH);
            const qsizetype made = qsizetype(_z.next_out - reinterpret_cast<Bytef *>(buffer));
            out.append(buffer, made);
            _produced += made;
            outputLeft = _z.avail_out == 0;
            if (result == Z_STREAM_END) {
                _state = State::ended;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                _state = State::failed;
                break;
            } else if (made == 0 && _z.avail_in == before) {
                // Stuck with input left, or waiting for more.
                if (before > 0)
                    _state = State::failed;
                break;
            }
        }
        // The input is not kept past this call.
        _z.avail_in = 0;
        _z.next_in = nullptr;
        return out;
    }

    z_stream _z{};
    QByteArray _head;
    bool _started = false;
    bool _gzip = false;
};

class BrotliDecoder final : public ContentDecoding::Stage {
public:
    BrotliDecoder() : _decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr))
    {
        if (!_decoder)
            _state = State::failed;
    }
    ~BrotliDecoder() override
    {
        if (_decoder)
            BrotliDecoderDestroyInstance(_decoder);
    }

    QByteArray feed(QByteArrayView raw, qint64 limit) override
    {
        QByteArray out;
        if (raw.isEmpty() || _done())
            return out;
        if (_state == State::ended) {
            // Bytes after the stream's end are no part of the coding.
            _state = State::failed;
            return out;
        }
        size_t availableIn = size_t(raw.size());
        auto nextIn = reinterpret_cast<const uint8_t *>(raw.data());
        uint8_t buffer[kBuffer];
        for (;;) {
            if (_produced >= limit) {
                _state = State::full;
                break;
            }
            size_t availableOut = size_t(std::min<qint64>(kBuffer, limit - _produced));
            uint8_t *nextOut = buffer;
            const BrotliDecoderResult result =
                BrotliDecoderDecompressStream(_decoder, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
            const qsizetype made = qsizetype(nextOut - buffer);
            out.append(reinterpret_cast<const char *>(buffer), made);
            _produced += made;
            if (result == BROTLI_DECODER_RESULT_SUCCESS) {
                _state = availableIn > 0 ? State::failed : State::ended;
                break;
            }
            if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
                if (result == BROTLI_DECODER_RESULT_ERROR)
                    _state = State::failed;
                break;
            }
        }
        return out;
    }

private:
    BrotliDecoderState *_decoder;
};

} // namespace

ContentDecoding::ContentDecoding(const QList<QByteArray> &codings, qint64 limit) : _limit(limit)
{
    static const QByteArrayView kInflated[] = {"gzip", "x-gzip", "deflate"};
    static const QByteArrayView kUnreadable[] = {"compress", "x-compress", "zstd", "exi", "pack200-gzip",
                                                 "aes128gcm", "dcb", "dcz"};
    auto named = [](const auto &names, const QByteArray &coding) {
        return std::find(std::begin(names), std::end(names), coding) != std::end(names);
    };
    for (const QByteArray &value : codings) {
        for (const QByteArray &name : value.split(',')) {
            const QByteArray coding = name.trimmed().toLower();
            const bool inflated = named(kInflated, coding);
            if (!inflated && coding != "br") {
                _unreadable = _unreadable || named(kUnreadable, coding);
                continue;
            }
            // Each stage costs its own state and up to the limit of work: a longer stack is
            // not undone at all.
            if (_stages.size() == kMaxStages) {
                _stages.clear();
                _unreadable = true;
                return;
            }
            _stages.insert(_stages.begin(), inflated ? std::unique_ptr<Stage>(std::make_unique<Inflater>())
                                                     : std::make_unique<BrotliDecoder>());
        }
    }
    if (_unreadable)
        _stages.clear();
}

ContentDecoding::ContentDecoding(ContentDecoding &&) noexcept = default;
ContentDecoding &ContentDecoding::operator=(ContentDecoding &&) noexcept = default;
ContentDecoding::~ContentDecoding() = default;

bool ContentDecoding::failed() const
{
    return _unreadable || std::any_of(_stages.begin(), _stages.end(),
                                      [](const auto &stage) { return stage->state() == State::failed; });
}

bool ContentDecoding::complete() const
{
    // Past a stage that reached the bound, the stages within read only what it gave them.
    for (const auto &stage : _stages) {
        if (stage->state() == State::full)
            return true;
        if (stage->state() != State::ended)
            return false;
    }
    return !_unreadable;
}

QByteArray ContentDecoding::feed(QByteArrayView raw)
{
    if (failed())
        return {};
    QByteArray bytes = raw.toByteArray();
    // Each stage's output is bounded too: a coding inside another cannot multiply the work.
    for (const auto &stage : _stages)
        bytes = stage->feed(bytes, _limit);
    return bytes;
}

} // namespace qorb
