#include "platform/transfer/upload_answer.h"

#include <algorithm>
#include <utility>

#include <zlib.h>

namespace qorb {

namespace {

using Kind = UploadAnswerVerdict::Kind;

// Longest chunk-size line read.
constexpr qsizetype kMaxChunkLine = 1024;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
constexpr QByteArrayView kCommentOpen("<!--");

// The text before the first ';' (extensions of a chunk size).
QByteArray beforeParameters(const QByteArray &text)
{
    const qsizetype semicolon = text.indexOf(';');
    return semicolon < 0 ? text : text.left(semicolon);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether more of `text` may show it to open with `prefix` (case-insensitive): it is
// `prefix` or a beginning of it.
bool mayBecome(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() <= prefix.size() && text.compare(prefix.first(text.size()), Qt::CaseInsensitive) == 0;
}

bool opensWith(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

UploadAnswerVerdict refused(const char *what)
{
    return {Kind::refused, QString::fromLatin1(what)};
}

// Where the first byte after white space and comments from `at` lies, or -1 when the text
// ends before one (inside a comment, or where one may open).
qsizetype skipSpaceAndComments(QByteArrayView text, qsizetype at)
{
    for (;;) {
        while (at < text.size() && isSpace(text[at]))
            ++at;
        const QByteArrayView rest = text.sliced(at);
        if (rest.isEmpty() || mayBecome(rest, kCommentOpen))
            return -1;
        if (!rest.startsWith(kCommentOpen))
            return at;
        const qsizetype end = text.indexOf("-->", at + kCommentOpen.size());
        if (end < 0)
            return -1;
        at = end + 3;
    }
}

// Where a body's first byte after a byte-order mark, white space and comments lies, or -1.
qsizetype openingOf(QByteArrayView body)
{
    if (body.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(body))
        return -1;
    return skipSpaceAndComments(body, body.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0);
}

// Whether the markup at `at` opens an HTML document (a doctype, an html, head or body tag,
// or an XML prolog followed by one of those); needMore when the text ends too soon to tell.
Kind markupKind(QByteArrayView text, qsizetype at, bool afterProlog = false)
{
    static constexpr QByteArrayView kMarkers[] = {"<!doctype html", "<html", "<head", "<body"};
    static constexpr QByteArrayView kProlog("<?xml");
    const QByteArrayView rest = text.sliced(at);
    bool pending = false;
    for (const QByteArrayView marker : kMarkers) {
        if (rest.size() <= marker.size()) {
            pending = pending || mayBecome(rest, marker);
            continue;
        }
        const char next = rest[marker.size()];
        if (opensWith(rest, marker) && (isSpace(next) || next == '>' || next == '/'))
            return Kind::refused;
    }
    if (afterProlog)
        return pending ? Kind::needMore : Kind::delivered;
    if (rest.size() <= kProlog.size())
        return pending || mayBecome(rest, kProlog) ? Kind::needMore : Kind::delivered;
    if (!opensWith(rest, kProlog) || !isSpace(rest[kProlog.size()]))
        return pending ? Kind::needMore : Kind::delivered;
    const qsizetype prologEnd = text.indexOf("?>", at + kProlog.size());
    const qsizetype next = prologEnd < 0 ? -1 : skipSpaceAndComments(text, prologEnd + 2);
    if (next < 0)
        return Kind::needMore;
    return text[next] == '<' ? markupKind(text, next, true) : Kind::delivered;
}

} // namespace

void UploadAnswerJudge::feed(QByteArrayView bytes)
{
    // Only the first bytes up to the scan limit are looked at.
    bytes = bytes.first(std::min<qint64>(bytes.size(), std::max<qint64>(kUploadAnswerScanLimit - _read, 0)));
    const qint64 offset = _read;
    _read += bytes.size();
    qsizetype at = 0;
    // A byte-order mark and white space before the first other byte are not kept.
    for (; _leading && at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (_markMatched < kByteOrderMark.size() && offset + at == _markMatched) {
            if (c == kByteOrderMark[_markMatched]) {
                ++_markMatched;
                continue;
            }
            if (_markMatched > 0) {
                // Not a byte-order mark after all: its first bytes open the body.
                _start = kByteOrderMark.first(_markMatched).toByteArray();
                _leading = false;
                break;
            }
        }
        if (!isSpace(c))
            _leading = false;
        if (!_leading)
            break;
    }
    const QByteArrayView rest = bytes.sliced(at);
    const qsizetype keep = std::min<qsizetype>(rest.size(), std::max<qsizetype>(kUploadAnswerBodyLimit - _start.size(), 0));
    _start.append(rest.first(keep));
    if (_json) {
        // The scan began in an earlier call: all of this call's bytes come after those scanned.
        _scan.feed(rest);
        return;
    }
    if (_opening >= 0 || keep == 0)
        return;
    _opening = openingOf(_start);
    if (_opening < 0)
        return;
    _json = _start[_opening] == '{';
    if (_json) {
        _scan.feed(QByteArrayView(_start).sliced(_opening));
        _scan.feed(rest.sliced(keep));
    }
}

UploadAnswerVerdict UploadAnswerJudge::verdict(bool ended) const
{
    // No more of the body's opening will be read.
    const bool opened = ended || _start.size() >= kUploadAnswerBodyLimit || _read >= kUploadAnswerScanLimit;
    if (_opening < 0)
        return {opened ? Kind::delivered : Kind::needMore, {}};
    if (_json) {
        if (_scan.error())
            return refused("a JSON error");
        const bool read = _scan.closed() || ended || _read >= kUploadAnswerScanLimit;
        return {read ? Kind::delivered : Kind::needMore, {}};
    }
    if (_start[_opening] == '<') {
        const Kind kind = markupKind(_start, _opening);
        if (kind == Kind::refused)
            return refused("an HTML page");
        return {kind == Kind::needMore && !opened ? Kind::needMore : Kind::delivered, {}};
    }
    return {};
}

void UploadAnswerJudge::ErrorScan::feed(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (_closed || error())
            return;
        _step(c);
    }
}

void UploadAnswerJudge::ErrorScan::_step(char c)
{
    // The "error" member's value, from its first byte until it shows whether it is empty.
    switch (_value) {
    case Value::awaited:
        if (isSpace(c))
            return;
        if (c == '"') {
            _value = Value::string;
            _inString = true;
            _inKey = false;
            return;
        }
        if (c == 't') {
            _value = Value::literal;
            _literalAt = 1;
            return;
        }
        if (c == '{' || c == '[') {
            _value = Value::container;
            ++_depth;
            return;
        }
        // A number, false, null or no value at all.
        _value = Value::none;
        break;
    case Value::string:
        _value = c == '"' ? Value::none : Value::error;
        _inString = false;
        return;
    case Value::literal:
        if (c == "true"[_literalAt]) {
            if (++_literalAt == 4)
                _value = Value::error;
            return;
        }
        _value = Value::none;
        break;
    case Value::container:
        if (isSpace(c))
            return;
        if (c != '}' && c != ']') {
            _value = Value::error;
            return;
        }
        _value = Value::none;
        break;
    case Value::none:
    case Value::error:
        break;
    }

    if (_inString) {
        if (_escaped) {
            _escaped = false;
        } else if (c == '"') {
            _inString = false;
            if (_inKey) {
                _inKey = false;
                _errorKey = _key == "error";
                _member = Member::colon;
            }
        } else {
            // An escaped letter in a key keeps it from reading "error".
            _escaped = c == '\\';
            if (_inKey && _key.size() <= 5)
                _key += c;
        }
        return;
    }
    switch (c) {
    case '"':
        _inString = true;
        _inKey = _depth == 1 && _member == Member::key;
        _key.clear();
        break;
    case '{':
    case '[':
        ++_depth;
        break;
    case '}':
    case ']':
        _closed = --_depth <= 0;
        break;
    case ':':
        if (_depth == 1 && _member == Member::colon) {
            _member = Member::value;
            if (_errorKey)
                _value = Value::awaited;
        }
        break;
    case ',':
        if (_depth == 1) {
            _member = Member::key;
            _errorKey = false;
        }
        break;
    default:
        break;
    }
}

QByteArray ChunkedBody::feed(QByteArrayView raw)
{
    QByteArray body;
    if (ended())
        return body;
    _pending += raw;
    // Where the bytes not read yet begin; those read go once this call ends.
    qsizetype at = 0;
    for (bool more = true; more;) {
        switch (_state) {
        case State::size: {
            const qsizetype end = _pending.indexOf("\r\n", at);
            if (end < 0) {
                if (_pending.size() - at > kMaxChunkLine)
                    _state = State::broken;
                more = false;
                break;
            }
            const QByteArray line = beforeParameters(_pending.sliced(at, end - at)).trimmed();
            at = end + 2;
            bool ok = false;
            const qint64 size = line.size() <= 15 ? line.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0 || line.startsWith('+') || line.startsWith('-')) {
                _state = State::broken;
            } else if (size == 0) {
                // Trailers may follow; nothing in them is read.
                _state = State::complete;
            } else {
                _left = size;
                _state = State::data;
            }
            break;
        }
        case State::data: {
            const qint64 take = std::min<qint64>(_left, _pending.size() - at);
            const qint64 kept = std::clamp<qint64>(_limit - _decoded, 0, take);
            body += QByteArrayView(_pending).sliced(at, kept);
            _decoded += kept;
            at += take;
            _left -= take;
            if (_left > 0)
                more = false;
            else
                _state = State::dataEnd;
            break;
        }
        case State::dataEnd:
            if (_pending.size() - at < 2) {
                more = false;
            } else if (QByteArrayView(_pending).sliced(at, 2) != "\r\n") {
                _state = State::broken;
            } else {
                at += 2;
                _state = State::size;
            }
            break;
        case State::complete:
        case State::broken:
            more = false;
            break;
        }
    }
    if (ended())
        _pending.clear();
    else
        _pending.remove(0, at);
    return body;
}

// One coding undone: the stream's format (gzip, zlib or raw deflate) is told by its first
// bytes, whatever the coding's name says.
class ContentDecoding::Inflater {
public:
    ~Inflater()
    {
        if (_started)
            inflateEnd(&_z);
    }

    QByteArray feed(QByteArrayView raw, qint64 limit)
    {
        QByteArray out;
        if (_over || _produced >= limit)
            return out;
        if (!_started) {
            _head.append(raw);
            if (_head.size() < 2)
                return out;
            if (!_start())
                return out;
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
        _over = !_started;
        return _started;
    }

    QByteArray _inflate(QByteArrayView raw, qint64 limit)
    {
        QByteArray out;
        char buffer[16 * 1024];
        qsizetype at = 0;
        while (!_over && _produced < limit && (at < raw.size() || _z.avail_in > 0)) {
            if (_z.avail_in == 0) {
                const qsizetype step = std::min<qsizetype>(raw.size() - at, 1 << 20);
                _z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data() + at));
                _z.avail_in = uInt(step);
                at += step;
            }
            _z.next_out = reinterpret_cast<Bytef *>(buffer);
            _z.avail_out = uInt(std::min<qint64>(sizeof buffer, limit - _produced));
            const uInt before = _z.avail_in;
            const int result = inflate(&_z, Z_NO_FLUSH);
            const qsizetype made = qsizetype(_z.next_out - reinterpret_cast<Bytef *>(buffer));
            out.append(buffer, made);
            _produced += made;
            if (result == Z_STREAM_END) {
                // Another gzip member may follow.
                if (_gzip && inflateReset(&_z) == Z_OK)
                    continue;
                _over = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                _over = true;
            } else if (made == 0 && _z.avail_in == before) {
                _over = true;
            }
        }
        // The input is not kept past this call.
        _z.avail_in = 0;
        _z.next_in = nullptr;
        return out;
    }

    z_stream _z{};
    QByteArray _head;
    qint64 _produced = 0;
    bool _started = false;
    bool _gzip = false;
    // The stream ended, or cannot be read further.
    bool _over = false;
};

ContentDecoding::ContentDecoding(const QList<QByteArray> &codings, qint64 limit) : _limit(limit)
{
    static const QByteArrayView kInflated[] = {"gzip", "x-gzip", "deflate"};
    static const QByteArrayView kUnreadable[] = {"br", "compress", "x-compress", "zstd", "exi", "pack200-gzip",
                                                 "aes128gcm", "dcb", "dcz"};
    for (const QByteArray &value : codings) {
        for (const QByteArray &name : value.split(',')) {
            const QByteArray coding = name.trimmed().toLower();
            if (std::find(std::begin(kInflated), std::end(kInflated), coding) != std::end(kInflated)) {
                // Each stage costs its own state and up to the limit of work: a longer stack is
                // not undone at all.
                if (_stages.size() == kMaxStages) {
                    _stages.clear();
                    _readable = false;
                    return;
                }
                _stages.insert(_stages.begin(), std::make_unique<Inflater>());
            } else if (std::find(std::begin(kUnreadable), std::end(kUnreadable), coding) != std::end(kUnreadable))
                _readable = false;
        }
    }
}

ContentDecoding::ContentDecoding(ContentDecoding &&) noexcept = default;
ContentDecoding &ContentDecoding::operator=(ContentDecoding &&) noexcept = default;
ContentDecoding::~ContentDecoding() = default;

QByteArray ContentDecoding::feed(QByteArrayView raw)
{
    if (!_readable)
        return {};
    QByteArray bytes = raw.toByteArray();
    // Each stage's output is bounded too: a coding inside another cannot multiply the work.
    for (const auto &stage : _stages)
        bytes = stage->feed(bytes, _limit);
    return bytes;
}

} // namespace qorb
