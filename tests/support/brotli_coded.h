/*
 * Compresses a byte array in one call, for tests that need brotli-coded content.
 */
#pragma once

#include <QByteArray>

#include <brotli/encode.h>

// `bytes` compressed as a brotli stream.
inline QByteArray brotliCoded(const QByteArray &bytes)
{
    size_t size = BrotliEncoderMaxCompressedSize(size_t(bytes.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    // size goes in as the buffer's capacity and comes out as the encoded length, which resize()
    // then cuts to.
    BrotliEncoderCompress(4, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size_t(bytes.size()),
                          reinterpret_cast<const uint8_t *>(bytes.data()), &size, reinterpret_cast<uint8_t *>(out.data()));
    out.resize(qsizetype(size));
    return out;
}
