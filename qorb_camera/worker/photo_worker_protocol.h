#pragma once

#include "qorb_camera/src/model/import_failure.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The one request and one reply exchanged with the normalisation worker over its
// standard input and output.
namespace qorb::camera::worker {

struct Request {
    QByteArray input;
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
    std::uint64_t maxPixels = 0;
    std::int64_t maxOutputBytes = 0;
    int jpegQuality = 90;
};

// Either the encoded JPEG or a failure kind.
struct Reply {
    std::optional<ImportFailure> failure;
    QByteArray jpeg;
};

// Largest request the worker reads: the input bound plus room for the header.
inline constexpr qsizetype maxRequestBytes = 64 * 1024 * 1024;

QByteArray encodeRequest(const Request &request);
std::optional<Request> decodeRequest(QByteArrayView bytes);
QByteArray encodeReply(const Reply &reply);
// None when the bytes are not exactly one well-formed reply.
std::optional<Reply> decodeReply(QByteArrayView bytes);

} // namespace qorb::camera::worker
