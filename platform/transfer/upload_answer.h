#pragma once

#include "platform/transfer/content_decoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace qorb {

// Most of a success answer's body kept to judge how it opens.
inline constexpr qint64 kUploadAnswerBodyLimit = 64 * 1024;
// Most of a success answer's body read: its opening looked for, a JSON body for its "error" member.
inline constexpr qint64 kUploadAnswerScanLimit = 4 * 1024 * 1024;

struct UploadAnswerVerdict {
    enum class Kind { delivered, refused, needMore };
    Kind kind = Kind::delivered;
    // For a refusal: what the answer was ("an HTML page"); never the body itself.
    QString refusal;
    // More of the body cannot change the verdict: a refusal, a JSON object read to its close,
    // or a body read up to the scan limit.
    bool settled = false;
    // A refusal that is the backend's session error (a JSON "error" whose "code" is 100).
    bool sessionExpired = false;
};

// Whether a redirect's answer head (status line and header lines) sends to the backend's
// sign-in page: what a page that needs a login answers once its session expired.
bool isSignInRedirect(QByteArrayView head);

// What the body of a success (2xx) answer to an upload says, whatever its content type (a web
// framework's plain route answers "text/html" for a JSON or empty success). A backend may
// answer success with an empty body, a plain text or any JSON; only a body that is plainly a
// failure counts as one: an HTML document (a sign-in, proxy or captive-portal page) or a JSON
// object whose top-level "error" is a non-empty string, object or array, or true. A JSON body
// is scanned as it arrives, past the part kept and as far as it comes when it is cut short.
// A byte-order mark, white space, comments and an XML prolog before the body's opening are
// skipped as they come; nothing past the scan limit is read.
class UploadAnswerJudge {
public:
    // The next bytes of the (decoded) body; any size, in pieces of any size.
    void feed(QByteArrayView bytes);
    // `ended`: no more of the body will be read.
    UploadAnswerVerdict verdict(bool ended) const;
    // Bytes taken in so far; at the scan limit no more are.
    qint64 read() const { return _read; }
    bool scanned() const { return _read >= kUploadAnswerScanLimit; }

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
    // Whether the body's JSON error is the backend's session error, once read.
    mutable bool _sessionErrorRead = false;
    mutable bool _sessionError = false;

    // Reads `bytes` while they come before the body's opening; answers where in them the
    // bytes from the opening on begin (the bytes held back while undecided are then in
    // `_start`), or their size when the opening is not in them.
    qsizetype _skipLead(QByteArrayView bytes);

    // What is being read before the opening: a byte-order mark, white space, a '<' and what
    // follows while it may still open a comment or a prolog, a comment, a prolog.
    enum class Lead { mark, space, markup, comment, prolog, done };
    Lead _lead = Lead::mark;
    qsizetype _markMatched = 0;
    // In a comment: dashes read just before; in a prolog: 1 when '?' was.
    int _dashes = 0;
    bool _afterProlog = false;
    // Bytes of the body taken in, at most the scan limit.
    qint64 _read = 0;
    // The body from its opening, at most the kept part.
    QByteArray _start;
    bool _json = false;
    ErrorScan _scan;
};

// An incremental reader of a chunked body: fed the raw bytes after the answer's head, it gives
// back the body bytes they carry, up to `limit` in all, and follows the framing to its end
// however long the body is.
class ChunkedBody {
public:
    explicit ChunkedBody(qint64 limit = kUploadAnswerScanLimit) : _limit(limit) {}
    QByteArray feed(QByteArrayView raw);
    // The last chunk arrived.
    bool complete() const { return _state == State::complete; }
    // What arrived is not chunked framing.
    bool broken() const { return _state == State::broken; }
    bool ended() const { return complete() || broken(); }

private:
    enum class State { size, data, dataEnd, complete, broken };
    QByteArray _pending;
    qint64 _decoded = 0;
    qint64 _limit;
    qint64 _left = 0;
    State _state = State::size;
};

// The judge of a body whose framing is undone, its codings undone where they can be. A body
// that will not decode (a coding that cannot be undone, a broken stream, bytes after its end,
// or a stream that has not ended where the body did) is judged on its raw bytes, unless what
// decoded of it already showed a failure. What decoded settles nothing else while the stream
// may still break (a mislabelled body inflates into junk before it fails), and a body whose
// raw bytes reach the scan limit is judged on them, however little they decoded to.
class CodedBodyJudge {
public:
    explicit CodedBodyJudge(const QList<QByteArray> &codings = {});
    void feed(QByteArrayView raw);
    UploadAnswerVerdict verdict(bool ended) const;

private:
    ContentDecoding _decoding;
    UploadAnswerJudge _raw;
    UploadAnswerJudge _decoded;
};

} // namespace qorb
