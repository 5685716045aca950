#pragma once

#include "qorb_camera/src/model/import_failure.h"

#include <QByteArrayView>

#include <cstdint>

namespace qorb::camera {

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Dimensions from a PNG or JPEG header without decoding. Throws PhotoImportException:
// invalidFormat for other data, truncatedInput for a broken structure.
ImageDimensions imageDimensions(QByteArrayView bytes);

// The header test of an import: a zero side is invalidFormat, a side or pixel count over
// the policy's limits is resourceLimit.
ImageDimensions validatePhotoHeader(QByteArrayView bytes, const ImportResourcePolicy &policy);

} // namespace qorb::camera
