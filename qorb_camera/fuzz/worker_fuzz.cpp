// Feeds arbitrary bytes to the worker: as a request message, as a reply message, and as
// image data that passed the header test.
#include "qorb_camera/src/repository/photo_header.h"
#include "qorb_camera/worker/photo_normalize_core.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

using namespace qorb::camera;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    worker::decodeReply(bytes);
    if (const auto request = worker::decodeRequest(bytes))
        (void)request->input.size();

    // Small limits keep each run short; the rules are the same as with the real ones.
    ImportResourcePolicy policy = DefaultImportResourcePolicy;
    policy.maxWidth = 2048;
    policy.maxHeight = 2048;
    policy.maxPixels = 2'000'000;
    try {
        validatePhotoHeader(bytes, policy);
    } catch (const PhotoImportException &) {
        return 0;
    }
    worker::Request request;
    request.input = bytes.toByteArray();
    request.maxWidth = policy.maxWidth;
    request.maxHeight = policy.maxHeight;
    request.maxPixels = policy.maxPixels;
    request.maxOutputBytes = policy.maxOutputBytes;
    request.jpegQuality = policy.jpegQuality;
    const worker::Reply reply = worker::normalizeImage(request);
    const auto echoed = worker::decodeReply(worker::encodeReply(reply));
    if (!echoed || echoed->failure != reply.failure || echoed->jpeg != reply.jpeg)
        __builtin_trap();
    return 0;
}
