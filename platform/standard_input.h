#pragma once

// For worker programs that take one request on standard input.

#include <QByteArray>

#include <cstdio>

namespace qorb {

// All of standard input, or nothing when it holds more than `maxBytes`.
inline QByteArray readStandardInput(qint64 maxBytes)
{
    QByteArray bytes;
    char chunk[1 << 16];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
        if (n == 0)
            break;
        if (bytes.size() + qsizetype(n) > maxBytes)
            return {};
        bytes.append(chunk, qsizetype(n));
    }
    return bytes;
}

} // namespace qorb
