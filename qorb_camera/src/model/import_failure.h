#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace qorb::camera {

// Why an import failed; the order is also the worker's wire code.
enum class ImportFailure : std::uint8_t {
    cancelled,
    pickerUnavailable,
    invalidFormat,
    truncatedInput,
    resourceLimit,
    sourceUnavailable,
    normalizationFailed,
    timeout,
    temporaryStorageFailed,
    confirmationFailed,
    // There, but no regular file (a pipe, a device): it cannot be read as a photo.
    unreadableSource,
};
inline constexpr int importFailureCount = 11;

// "ImportFailure.timeout".
QString toString(ImportFailure kind);
// The message the import screen shows for a kind.
QString importFailureMessage(ImportFailure kind);

class PhotoImportException : public std::runtime_error {
public:
    explicit PhotoImportException(ImportFailure kind);
    ImportFailure kind() const { return _kind; }

private:
    ImportFailure _kind;
};

// The limits of photo import.
struct ImportResourcePolicy {
    std::int64_t maxInputBytes = 26'214'400;
    std::uint32_t maxWidth = 12'000;
    std::uint32_t maxHeight = 12'000;
    std::uint64_t maxPixels = 40'000'000;
    std::int64_t maxOutputBytes = 26'214'400;
    int maxConcurrentImports = 1;
    std::chrono::milliseconds workerTimeout{20'000};
    int jpegQuality = 90;
};
inline const ImportResourcePolicy DefaultImportResourcePolicy{};

} // namespace qorb::camera
