/*
 * Compresses a byte array in one zlib call, in the gzip, zlib or raw deflate framing that
 * windowBits selects.
 */
#pragma once

#include <QByteArray>

#include <zlib.h>

// `bytes` compressed as a gzip (windowBits 16 + 15), zlib (15) or raw deflate (-15) stream.
inline QByteArray zlibCoded(const QByteArray &bytes, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for this stream, so the single Z_FINISH call has room to
    // complete.
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QByteArray gzipCoded(const QByteArray &bytes) { return zlibCoded(bytes, 16 + MAX_WBITS); }
