#pragma once

// The box layout of ISO base media files (MP4, QuickTime): a 32-bit size (or 1 and a 64-bit
// one after the type, or 0 for "to the end"), a four-letter type, then the body. Bounds are the
// caller's: every function reads only the bytes it is given.

#include "logic/utils/ebml.h"

#include <QtGlobal>

#include <functional>

namespace isobmff {

using ebml::bigEndian;

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(uchar(s[0])) << 24 | quint32(uchar(s[1])) << 16 | quint32(uchar(s[2])) << 8 | quint32(uchar(s[3]));
}

struct BoxHeader {
    quint32 type = 0;
    quint64 size = 0; // 0: to the end of what holds it
    int length = 0;
};

// False when `n` bytes hold no whole header; `malformed` then tells whether more would help.
inline bool boxHeader(const uchar *p, qint64 n, BoxHeader &out, bool &malformed)
{
    malformed = false;
    if (n < 8)
        return false;
    out.size = bigEndian(p, 4);
    out.type = quint32(bigEndian(p + 4, 4));
    out.length = 8;
    if (out.size == 1) {
        if (n < 16)
            return false;
        out.size = bigEndian(p + 8, 8);
        out.length = 16;
    }
    if (out.size != 0 && out.size < quint64(out.length)) {
        malformed = true;
        return false;
    }
    return true;
}

// Calls `each` for every box within [p, p + n); false when one is malformed or runs past.
inline bool forEachBox(const uchar *p, qint64 n, int &budget, const std::function<bool(quint32, const uchar *, qint64)> &each)
{
    qint64 pos = 0;
    while (pos < n) {
        if (--budget < 0)
            return false;
        BoxHeader h;
        bool malformed = false;
        if (!boxHeader(p + pos, n - pos, h, malformed))
            return false;
        const quint64 size = h.size == 0 ? quint64(n - pos) : h.size;
        if (size > quint64(n - pos))
            return false;
        if (!each(h.type, p + pos + h.length, qint64(size) - h.length))
            return false;
        pos += qint64(size);
    }
    return true;
}

// The first box of `type` within [p, p + n), as data and size; false when none or malformed.
inline bool childBox(const uchar *p, qint64 n, int &budget, quint32 type, const uchar *&data, qint64 &size)
{
    data = nullptr;
    const bool read = forEachBox(p, n, budget, [&](quint32 t, const uchar *d, qint64 s) {
        if (t == type && !data) {
            data = d;
            size = s;
        }
        return true;
    });
    return read && data;
}

// Whether a file may start with a box of `type`.
inline bool isTopLevelBox(quint32 type)
{
    for (const quint32 known : {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"), fourcc("skip"),
                                fourcc("wide"), fourcc("pnot")})
        if (type == known)
            return true;
    return false;
}

} // namespace isobmff
