#include "platform/transfer/upload_answer.h"

#include <algorithm>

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
    const qint64 offset = _read;
    _read += bytes.size();
    const qint64 keep = std::min<qint64>(bytes.size(), kUploadAnswerBodyLimit - _start.size());
    if (keep > 0) {
        _start.append(bytes.first(keep));
        if (_opening < 0) {
            _opening = openingOf(_start);
            _json = _opening >= 0 && _start[_opening] == '{';
            _scanned = std::max<qint64>(_opening, 0);
        }
    }
    if (!_json)
        return;
    // The body opened inside the part kept, so what this call brings is all that is not
    // scanned yet and not kept.
    const qint64 end = std::min(_read, kUploadAnswerScanLimit);
    if (_scanned < offset) {
        _scan.feed(QByteArrayView(_start).sliced(_scanned, std::min(offset, end) - _scanned));
        _scanned = offset;
    }
    if (_scanned < end) {
        _scan.feed(bytes.sliced(_scanned - offset, end - _scanned));
        _scanned = end;
    }
}

UploadAnswerVerdict UploadAnswerJudge::verdict(bool ended) const
{
    // No more of the body's opening will be read.
    const bool opened = ended || _start.size() >= kUploadAnswerBodyLimit;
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

QByteArray ChunkedBody::feed(const QByteArray &raw)
{
    QByteArray body;
    if (_state == State::ended)
        return body;
    _pending += raw;
    for (;;) {
        switch (_state) {
        case State::size: {
            const qsizetype end = _pending.indexOf("\r\n");
            if (end < 0) {
                if (_pending.size() > kMaxChunkLine)
                    _state = State::ended;
                return body;
            }
            const QByteArray line = beforeParameters(_pending.left(end)).trimmed();
            _pending.remove(0, end + 2);
            bool ok = false;
            const qint64 size = line.size() <= 15 ? line.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0 || line.startsWith('+') || line.startsWith('-')) {
                _state = State::ended;
                return body;
            }
            if (size == 0) {
                _state = State::ended;
                return body;
            }
            _left = size;
            _state = State::data;
            break;
        }
        case State::data: {
            const qint64 take = std::min<qint64>(_left, _pending.size());
            const qint64 kept = std::min<qint64>(take, _limit - _decoded);
            body += _pending.first(kept);
            _decoded += kept;
            _pending.remove(0, take);
            _left -= take;
            if (_decoded >= _limit) {
                _state = State::ended;
                return body;
            }
            if (_left > 0)
                return body;
            _state = State::dataEnd;
            break;
        }
        case State::dataEnd:
            if (_pending.size() < 2)
                return body;
            if (!_pending.startsWith("\r\n")) {
                _state = State::ended;
                return body;
            }
            _pending.remove(0, 2);
            _state = State::size;
            break;
        case State::ended:
            return body;
        }
    }
}

} // namespace qorb
