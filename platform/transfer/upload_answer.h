#pragma once

#include <QByteArray>
#include <QString>

namespace qorb {

// Most of a success answer's body read to judge it.
inline constexpr qint64 kUploadAnswerBodyLimit = 64 * 1024;

// What a success (2xx) answer to an upload says. A backend may answer success with an empty
// body, a plain text or any JSON; only an answer that is plainly a failure counts as one: an
// HTML page (a sign-in, proxy or captive-portal page) or a JSON object with an "error" member
// that is not null or false.
struct UploadAnswerVerdict {
    enum class Kind { delivered, refused, needMore };
    Kind kind = Kind::delivered;
    // For a refusal: what the answer was ("an HTML page"); never the body itself.
    QString refusal;
};

// `contentType`: the answer's Content-Type value; `body`: its first bytes as decoded so far;
// `complete`: no more of it will be read (its end, the read limit, or the wait's end).
UploadAnswerVerdict judgeUploadAnswer(const QByteArray &contentType, const QByteArray &body, bool complete);

// An incremental reader of a chunked body: fed the raw bytes after the answer's head, it keeps
// the decoded body up to `limit` bytes.
class ChunkedBody {
public:
    explicit ChunkedBody(qint64 limit = kUploadAnswerBodyLimit) : _limit(limit) {}
    void feed(const QByteArray &raw);
    const QByteArray &body() const { return _body; }
    // The last chunk arrived, the limit was reached or the framing is broken.
    bool ended() const { return _state == State::ended; }

private:
    enum class State { size, data, dataEnd, ended };
    QByteArray _pending;
    QByteArray _body;
    qint64 _limit;
    qint64 _left = 0;
    State _state = State::size;
};

} // namespace qorb
