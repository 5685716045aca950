#include "platform/transfer/upload_answer.h"

#include "platform/json.h"

#include <QUrl>

#include <algorithm>


namespace qorb {

namespace {

using Kind = UploadAnswerVerdict::Kind;

// Longest chunk-size line read.
constexpr qsizetype kMaxChunkLine = 1024;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
constexpr QByteArrayView kCommentOpen("<!--");
constexpr QByteArrayView kProlog("<?xml");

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
    return {Kind::refused, QString::fromLatin1(what), true};
}

// Whether the markup at the start of `text` opens an HTML document (a doctype, an html, head
// or body tag); needMore when the text ends too soon to tell.
Kind markupKind(QByteArrayView text)
{
    static constexpr QByteArrayView kMarkers[] = {"<!doctype html", "<html", "<head", "<body"};
    bool pending = false;
    for (const QByteArrayView marker : kMarkers) {
        if (text.size() <= marker.size()) {
            pending = pending || mayBecome(text, marker);
            continue;
        }
        const char next = text[marker.size()];
        if (opensWith(text, marker) && (isSpace(next) || next == '>' || next == '/'))
            return Kind::refused;
    }
    return pending ? Kind::needMore : Kind::delivered;
}

// The backend's answer to a call on an expired session: {"error": {"code": 100, ...}}.
bool isSessionError(const Json &body)
{
    if (!body.is_object())
        return false;
    const auto error = body.find("error");
    if (error == body.end() || !error->is_object())
        return false;
    const auto code = error->find("code");
    return code != error->end() && code->is_number_integer() && code->get<long long>() == 100;
}

} // namespace

bool isSignInRedirect(QByteArrayView head)
{
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    const QList<QByteArray> statusLine = lines.front().trimmed().split(' ');
    const int status = statusLine.size() >= 2 ? statusLine[1].toInt() : 0;
    if (status < 300 || status > 399)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0 || lines[i].left(colon).trimmed().compare("location", Qt::CaseInsensitive) != 0)
            continue;
        const QUrl target(QString::fromLatin1(lines[i].mid(colon + 1).trimmed()));
        return target.isValid() && target.path() == QLatin1String("/web/login");
    }
    return false;
}

qsizetype UploadAnswerJudge::_skipLead(QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        switch (_lead) {
        case Lead::mark:
            if (c == kByteOrderMark[_markMatched]) {
                if (++_markMatched == kByteOrderMark.size())
                    _lead = Lead::space;
                break;
            }
            if (_markMatched > 0) {
                // Not a byte-order mark after all: its first bytes open the body.
                _start = kByteOrderMark.first(_markMatched).toByteArray();
                _lead = Lead::done;
                return at;
            }
            _lead = Lead::space;
            [[fallthrough]];
        case Lead::space:
            if (isSpace(c))
                break;
            if (c != '<') {
                _lead = Lead::done;
                return at;
            }
            _start = "<";
            _lead = Lead::markup;
            break;
        case Lead::markup:
            _start += c;
            if (_start == kCommentOpen) {
                _lead = Lead::comment;
            } else if (!_afterProlog && _start.size() == kProlog.size() + 1 && opensWith(_start, kProlog)
                       && isSpace(c)) {
                _lead = Lead::prolog;
            } else if (!mayBecome(_start, kCommentOpen) && (_afterProlog || !mayBecome(_start, kProlog))) {
                _lead = Lead::done;
                return at + 1;
            }
            if (_lead != Lead::markup) {
                _start.clear();
                _dashes = 0;
            }
            break;
        case Lead::comment:
            if (c == '>' && _dashes >= 2)
                _lead = Lead::space;
            _dashes = c == '-' ? _dashes + 1 : 0;
            break;
        case Lead::prolog:
            if (c == '>' && _dashes > 0) {
                _lead = Lead::space;
                _afterProlog = true;
            }
            _dashes = c == '?' ? 1 : 0;
            break;
        case Lead::done:
            return at;
        }
    }
    return bytes.size();
}

void UploadAnswerJudge::feed(QByteArrayView bytes)
{
    // Only the first bytes up to the scan limit are looked at.
    bytes = bytes.first(std::min<qint64>(bytes.size(), std::max<qint64>(kUploadAnswerScanLimit - _read, 0)));
    _read += bytes.size();
    const bool opening = _lead != Lead::done;
    if (opening) {
        bytes = bytes.sliced(_skipLead(bytes));
        if (_lead != Lead::done)
            return;
    }
    const qsizetype keep = std::min<qsizetype>(bytes.size(), std::max<qsizetype>(kUploadAnswerBodyLimit - _start.size(), 0));
    _start.append(bytes.first(keep));
    if (opening) {
        // A JSON body is scanned from its opening, the bytes held back included.
        _json = !_afterProlog && _start.startsWith('{');
        if (_json)
            _scan.feed(_start);
        bytes = bytes.sliced(keep);
    }
    if (_json)
        _scan.feed(bytes);
}

UploadAnswerVerdict UploadAnswerJudge::verdict(bool ended) const
{
    const bool scanned = _read >= kUploadAnswerScanLimit;
    // No more of the body's opening will be read.
    const bool opened = ended || scanned || _start.size() >= kUploadAnswerBodyLimit;
    if (_lead != Lead::done)
        return {opened ? Kind::delivered : Kind::needMore, {}, scanned};
    if (_json) {
        if (_scan.error()) {
            // The session error is told apart once its object is whole; a larger body is a
            // refusal of another kind.
            // Parsed once the scan has seen the body close, not at every piece.
            const bool whole = _scan.closed() || ended || scanned || _start.size() >= kUploadAnswerBodyLimit;
            if (!whole)
                return {Kind::needMore, {}, false};
            // Parsed once: what is kept no longer changes the verdict.
            if (!_sessionErrorRead) {
                const std::optional<Json> body = json::tryParse(_start);
                _sessionError = body && isSessionError(*body);
                _sessionErrorRead = true;
            }
            UploadAnswerVerdict verdict = refused("a JSON error");
            verdict.sessionExpired = _sessionError;
            return verdict;
        }
        const bool settled = _scan.closed() || scanned;
        return {settled || ended ? Kind::delivered : Kind::needMore, {}, settled};
    }
    if (_start.startsWith('<')) {
        const Kind kind = markupKind(_start);
        if (kind == Kind::refused)
            return refused("an HTML page");
        return {kind == Kind::needMore && !opened ? Kind::needMore : Kind::delivered, {}, scanned};
    }
    return {Kind::delivered, {}, scanned};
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

CodedBodyJudge::CodedBodyJudge(const QList<QByteArray> &codings) : _decoding(codings, kUploadAnswerScanLimit) {}

void CodedBodyJudge::feed(QByteArrayView raw)
{
    // Past the scan limit of the raw bytes nothing is decoded either.
    if (!_decoding.plain() && !_decoding.failed() && !_raw.scanned())
        _decoded.feed(_decoding.feed(raw.first(std::min<qint64>(raw.size(), kUploadAnswerScanLimit - _raw.read()))));
    _raw.feed(raw);
}

UploadAnswerVerdict CodedBodyJudge::verdict(bool ended) const
{
    if (_decoding.plain())
        return _raw.verdict(ended);
    // What decoded before a stream broke was real: a failure it showed stands.
    const UploadAnswerVerdict decoded = _decoded.verdict(ended);
    if (decoded.kind == Kind::refused)
        return decoded;
    // The raw bytes at the scan limit settle it, however little they decoded to.
    if (_decoding.failed() || (ended && !_decoding.complete()) || _raw.scanned())
        return _raw.verdict(ended);
    // Until the stream ends, what decoded may be the junk of a body that is not coded at all;
    // such junk may even end as a stream, so until the body ends it stands only where the raw
    // bytes, read as they came, show no failure either.
    if (!_decoding.complete() || (!ended && _raw.verdict(false).kind != Kind::delivered))
        return {Kind::needMore, {}, false};
    return decoded;
}

} // namespace qorb
