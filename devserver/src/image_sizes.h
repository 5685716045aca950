#pragma once

#include <optional>
#include <string>

namespace devserver {

// Odoo's sized image fields: `image_1024`, `image_512`, `image_256` and `image_128` are
// computed from the stored `image_1920`. The longest side of `field`, or none for other fields.
std::optional<int> sizedImageSide(const std::string &field);

// `base64` (a picture) shrunk to fit `side` x `side`, aspect kept, as base64 in its own format;
// never enlarged: a picture that fits already comes back as it is. Undecodable data comes back
// unchanged.
std::string shrinkImage(const std::string &base64, int side);

} // namespace devserver
