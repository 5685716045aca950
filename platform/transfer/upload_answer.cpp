#include "platform/transfer/upload_answer.h"

#include "platform/json.h"
#include "platform/json_nesting.h"

#include <array>

namespace qorb {

namespace {

// Longest chunk-size line read.
constexpr qsizetype kMaxChunkLine = 1024;

// The text before the first ';' (parameters of a content type, extensions of a chunk size).
QByteArray beforeParameters(const QByteArray &text)
{
    const qsizetype semicolon = text.indexOf(';');
    return semicolon < 0 ? text : text.left(semicolon);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

UploadAnswerVerdict refused(const char *what)
{
    return {UploadAnswerVerdict::Kind::refused, QString::fromLatin1(what)};
}

// Whether the text opening at `at` is the start of an HTML document, or may still become one.
UploadAnswerVerdict::Kind htmlMarkup(const QByteArray &body, qsizetype at, bool complete)
{
    static constexpr std::array<const char *, 2> kMarkers{"<!doctype html", "<html"};
    const QByteArray opening = body.mid(at, 16).toLower();
    for (const char *m : kMarkers) {
        const QByteArray marker(m);
        if (opening.size() > marker.size()) {
            if (opening.startsWith(marker) && (isSpace(opening[marker.size()]) || opening[marker.size()] == '>'))
                return UploadAnswerVerdict::Kind::refused;
        } else if (marker.startsWith(opening)) {
            if (!complete)
                return UploadAnswerVerdict::Kind::needMore;
            if (opening == marker)
                return UploadAnswerVerdict::Kind::refused;
        }
    }
    return UploadAnswerVerdict::Kind::delivered;
}

} // namespace

UploadAnswerVerdict judgeUploadAnswer(const QByteArray &contentType, const QByteArray &body, bool complete)
{
    const QByteArray mime = beforeParameters(contentType).trimmed().toLower();
    if (mime == "text/html" || mime == "application/xhtml+xml")
        return refused("an HTML page");

    qsizetype at = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < body.size() && isSpace(body[at]))
        ++at;
    if (at == body.size())
        return {complete ? UploadAnswerVerdict::Kind::delivered : UploadAnswerVerdict::Kind::needMore, {}};
    if (body[at] == '<') {
        const auto kind = htmlMarkup(body, at, complete);
        return kind == UploadAnswerVerdict::Kind::refused ? refused("an HTML page") : UploadAnswerVerdict{kind, {}};
    }
    if (body[at] == '{') {
        if (!complete)
            return {UploadAnswerVerdict::Kind::needMore, {}};
        const std::string_view text(body.constData() + at, size_t(body.size() - at));
        if (json::nestingExceeds(text))
            return {};
        const Json answer = Json::parse(text, nullptr, false);
        if (answer.is_object() && answer.contains("error")) {
            const Json &error = answer["error"];
            if (!error.is_null() && !json::isFalse(error))
                return refused("a JSON error");
        }
    }
    return {};
}

void ChunkedBody::feed(const QByteArray &raw)
{
    if (_state == State::ended)
        return;
    _pending += raw;
    for (;;) {
        switch (_state) {
        case State::size: {
            const qsizetype end = _pending.indexOf("\r\n");
            if (end < 0) {
                if (_pending.size() > kMaxChunkLine)
                    _state = State::ended;
                return;
            }
            const QByteArray line = beforeParameters(_pending.left(end)).trimmed();
            _pending.remove(0, end + 2);
            bool ok = false;
            const qint64 size = line.size() <= 15 ? line.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0 || line.startsWith('+') || line.startsWith('-')) {
                _state = State::ended;
                return;
            }
            if (size == 0) {
                _state = State::ended;
                return;
            }
            _left = size;
            _state = State::data;
            break;
        }
        case State::data: {
            const qint64 take = std::min<qint64>(_left, _pending.size());
            _body += _pending.left(std::min<qint64>(take, _limit - _body.size()));
            _pending.remove(0, take);
            _left -= take;
            if (_body.size() >= _limit) {
                _state = State::ended;
                return;
            }
            if (_left > 0)
                return;
            _state = State::dataEnd;
            break;
        }
        case State::dataEnd:
            if (_pending.size() < 2)
                return;
            if (!_pending.startsWith("\r\n")) {
                _state = State::ended;
                return;
            }
            _pending.remove(0, 2);
            _state = State::size;
            break;
        case State::ended:
            return;
        }
    }
}

} // namespace qorb
