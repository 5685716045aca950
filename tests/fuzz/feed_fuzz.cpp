// The update feed reader on arbitrary text.
#include "logic/update/desktop_update_appcast.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Built at the first input and kept for the later ones.
    static const AppcastVersion own = AppcastVersion::parse(QStringLiteral("1.1.22"));
    static const QUrl feed(QStringLiteral("https://updates.qorb.example/windows/appcast.xml"));
    // Invalid UTF-8 becomes replacement characters, so such input still reaches the reader.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        // A format error is an accepted outcome; other exceptions escape and stop the run.
        selectDesktopUpdate(text, own, feed);
    } catch (const AppcastFormatError &) {
    }
    return 0;
}
