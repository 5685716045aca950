// Set-Cookie header lines as the transport delivers them, one per input line.
#include "logic/session/set_cookie_parser.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Cuts arbitrary bytes at each newline into Latin-1 lines, runs parseAll and then split over them,
// and traps when a parsed cookie has an empty name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringList lines;
    for (const QByteArray &line : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n'))
        lines << QString::fromLatin1(line);
    try {
        for (const SetCookie &cookie : SetCookieParser::parseAll(lines)) {
            if (cookie.name.isEmpty())
                __builtin_trap();
        }
    } catch (const SetCookieParseError &) {
    }
    // Outside the try, so an exception from split ends the run.
    for (const QString &line : lines)
        SetCookieParser::split(line);
    return 0;
}
