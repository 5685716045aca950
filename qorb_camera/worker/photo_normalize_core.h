#pragma once

#include "qorb_camera/worker/photo_worker_protocol.h"

namespace qorb::camera::worker {

// Decodes the input by its content, checks the decoded size, applies the stored
// orientation and encodes a baseline JPEG that keeps the colour profile and the
// EXIF data other than the orientation.
Reply normalizeImage(const Request &request);

// Allocation limit of the image decoder, in MiB: room for 40,000,000 pixels of 4 bytes.
inline constexpr int decoderAllocationLimitMiB = 192;

// Address space of the whole worker: the largest request, its decoded pixels twice (decoded and
// flattened), the encoded output and the program itself fit; an allocation beyond fails.
inline constexpr long long addressSpaceLimitBytes = 1536LL * 1024 * 1024;

} // namespace qorb::camera::worker
