#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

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
// White space before the body's opening is skipped; nothing past the scan limit is read.
class UploadAnswerJudge {
public:
    // The next bytes of the (decoded) body; any size, in pieces of any size.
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

    // Bytes of the body taken in, at most the scan limit.
    qint64 _read = 0;
    // Bytes of a byte-order mark matched at the body's start; white space before the first
    // other byte is skipped while `_leading`.
    qsizetype _markMatched = 0;
    bool _leading = true;
    // The body's first bytes from its first byte that is not white space.
    QByteArray _start;
    // Where in `_start` the first byte after a byte-order mark, white space and comments lies.
    qsizetype _opening = -1;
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

// Undoes the content codings of a body (gzip and deflate, zlib-wrapped or raw), its output
// bounded: a small body that inflates without end is read up to `limit` and no further.
class ContentDecoding {
public:
    // `codings`: the values of the answer's Content-Encoding lines, codings in the order they
    // were applied. A name that is no coding (none, identity, a charset) is passed over.
    explicit ContentDecoding(const QList<QByteArray> &codings, qint64 limit = kUploadAnswerScanLimit);
    ContentDecoding(ContentDecoding &&) noexcept;
    ContentDecoding &operator=(ContentDecoding &&) noexcept;
    ~ContentDecoding();

    // Codings undone for one body at most.
    static constexpr std::size_t kMaxStages = 4;

    // A coding that cannot be undone here is named (br, compress, zstd), or too many are stacked.
    bool readable() const { return _readable; }
    // No coding is to be undone: the body is read as it comes.
    bool plain() const { return _stages.empty(); }
    // The decoded bytes that the next raw bytes bring; a body that cannot be decoded further
    // brings no more.
    QByteArray feed(QByteArrayView raw);

private:
    class Inflater;
    // The codings to undo, the last one applied first.
    std::vector<std::unique_ptr<Inflater>> _stages;
    bool _readable = true;
    qint64 _limit;
};

} // namespace qorb
