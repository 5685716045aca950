#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qorb {

// Most of a success answer's body kept to judge how it opens.
inline constexpr qint64 kUploadAnswerBodyLimit = 64 * 1024;
// Most of a success answer's JSON body read for its "error" member.
inline constexpr qint64 kUploadAnswerScanLimit = 4 * 1024 * 1024;

struct UploadAnswerVerdict {
    enum class Kind { delivered, refused, needMore };
    Kind kind = Kind::delivered;
    // For a refusal: what the answer was ("an HTML page"); never the body itself.
    QString refusal;
};

// What the body of a success (2xx) answer to an upload says, whatever its content type (a web
// framework's plain route answers "text/html" for a JSON or empty success). A backend may
// answer success with an empty body, a plain text or any JSON; only a body that is plainly a
// failure counts as one: an HTML document (a sign-in, proxy or captive-portal page) or a JSON
// object whose top-level "error" is a non-empty string, object or array, or true. A JSON body
// is scanned as it arrives, past the part kept and as far as it comes when it is cut short.
class UploadAnswerJudge {
public:
    // The next bytes of the (decoded) body.
    void feed(QByteArrayView bytes);
    // `ended`: no more of the body will be read.
    UploadAnswerVerdict verdict(bool ended) const;

private:
    // A tolerant scan of a JSON object for its top-level "error" member, its value read as
    // far as it comes.
    class ErrorScan {
    public:
        void feed(QByteArrayView bytes);
        bool error() const { return _value == Value::error; }
        // The object's closing brace was read.
        bool closed() const { return _closed; }

    private:
        void _step(char c);
        // Where a top-level member stands.
        enum class Member { key, colon, value };
        // The "error" member's value: none read yet (or not that member), or its opening read.
        enum class Value { none, awaited, string, literal, container, error };
        int _depth = 0;
        bool _inString = false;
        bool _escaped = false;
        bool _inKey = false;
        bool _errorKey = false;
        QByteArray _key;
        Member _member = Member::key;
        Value _value = Value::none;
        int _literalAt = 0;
        bool _closed = false;
    };

    // The first bytes of the body.
    QByteArray _start;
    qint64 _read = 0;
    // Where the body's first byte after a byte-order mark, white space and comments lies.
    qsizetype _opening = -1;
    bool _json = false;
    qint64 _scanned = 0;
    ErrorScan _scan;
};

// An incremental reader of a chunked body: fed the raw bytes after the answer's head, it gives
// back the body bytes they carry, up to `limit` in all.
class ChunkedBody {
public:
    explicit ChunkedBody(qint64 limit = kUploadAnswerScanLimit) : _limit(limit) {}
    QByteArray feed(const QByteArray &raw);
    // The last chunk arrived, the limit was reached or the framing is broken.
    bool ended() const { return _state == State::ended; }

private:
    enum class State { size, data, dataEnd, ended };
    QByteArray _pending;
    qint64 _decoded = 0;
    qint64 _limit;
    qint64 _left = 0;
    State _state = State::size;
};

} // namespace qorb
