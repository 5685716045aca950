#pragma once

// The element layout of EBML (Matroska, WebM): variable-length ids and sizes, big-endian
// unsigned values. Bounds are the caller's: every function reads only the bytes it is given.

#include <QtGlobal>

#include <functional>

namespace ebml {

inline quint64 bigEndian(const uchar *p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline constexpr quint64 kUnknownSize = ~quint64(0);

inline int vintLength(uchar first)
{
    for (int i = 0; i < 8; ++i)
        if (first & (0x80 >> i))
            return i + 1;
    return 0;
}

struct ElementHeader {
    quint32 id = 0;
    quint64 size = 0; // kUnknownSize when not given
    int length = 0;   // of the id and the size
};

// False when `n` bytes hold no whole header; `malformed` then tells whether more bytes would help.
inline bool elementHeader(const uchar *p, qint64 n, ElementHeader &out, bool &malformed)
{
    malformed = false;
    if (n < 1)
        return false;
    const int idLength = vintLength(p[0]);
    if (idLength == 0 || idLength > 4) {
        malformed = true;
        return false;
    }
    if (n < idLength + 1)
        return false;
    const int sizeLength = vintLength(p[idLength]);
    if (sizeLength == 0) {
        malformed = true;
        return false;
    }
    if (n < idLength + sizeLength)
        return false;
    out.id = quint32(bigEndian(p, idLength));
    quint64 size = p[idLength] & (0xFF >> sizeLength);
    bool allOnes = size == quint64(0xFF >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        size = (size << 8) | p[idLength + i];
        allOnes = allOnes && p[idLength + i] == 0xFF;
    }
    out.size = allOnes ? kUnknownSize : size;
    out.length = idLength + sizeLength;
    return true;
}

// Calls `each` for every child within [p, p + n); false when one is malformed or runs past.
inline bool forEachElement(const uchar *p, qint64 n, int &budget,
                    const std::function<bool(quint32, const uchar *, qint64)> &each)
{
    qint64 pos = 0;
    while (pos < n) {
        if (--budget < 0)
            return false;
        ElementHeader h;
        bool malformed = false;
        if (!elementHeader(p + pos, n - pos, h, malformed) || h.size == kUnknownSize
            || h.size > quint64(n - pos - h.length))
            return false;
        if (!each(h.id, p + pos + h.length, qint64(h.size)))
            return false;
        pos += h.length + qint64(h.size);
    }
    return true;
}

inline bool elementUint(const uchar *p, qint64 n, quint64 &value)
{
    if (n > 8)
        return false;
    value = bigEndian(p, int(n));
    return true;
}

} // namespace ebml
