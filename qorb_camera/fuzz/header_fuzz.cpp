// Feeds arbitrary bytes to the header test of photo import.
#include "qorb_camera/src/repository/photo_header.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qorb::camera;
    try {
        validatePhotoHeader(QByteArrayView(data, qsizetype(size)), DefaultImportResourcePolicy);
    } catch (const PhotoImportException &) {
    }
    return 0;
}
