#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <vector>

namespace qorb {

// Undoes the codings of a body (gzip and deflate, zlib-wrapped or raw, and brotli), its output
// bounded: a small body that inflates without end is read up to `limit` and no further.
class ContentDecoding {
public:
    // `codings`: the values of the answer's Content-Encoding lines, then the codings of its
    // Transfer-Encoding other than chunked, in the order they were applied. A name that is no
    // coding (none, identity, a charset) is passed over.
    ContentDecoding(const QList<QByteArray> &codings, qint64 limit);
    ContentDecoding(ContentDecoding &&) noexcept;
    ContentDecoding &operator=(ContentDecoding &&) noexcept;
    ~ContentDecoding();

    // Codings undone for one body at most.
    static constexpr std::size_t kMaxStages = 4;

    // No coding is named: the body is read as it comes.
    bool plain() const { return _stages.empty() && !_unreadable; }
    // The body will not decode: a coding that cannot be undone here is named (compress, zstd),
    // too many are stacked, a stream is broken, or bytes follow its end.
    bool failed() const;
    // What was fed decodes whole: every stream ended with it, or the output reached its bound.
    bool complete() const;
    // The decoded bytes that the next raw bytes bring; a body that cannot be decoded further
    // brings no more.
    QByteArray feed(QByteArrayView raw);

    class Stage;

private:
    // The codings to undo, the last one applied first.
    std::vector<std::unique_ptr<Stage>> _stages;
    bool _unreadable = false;
    qint64 _limit;
};

} // namespace qorb
