#pragma once

// Bits of a codec's header, most significant first, with the exp-Golomb codes of H.264;
// reads past the end fail.

#include <QByteArray>
#include <QtGlobal>

class BitReader {
public:
    explicit BitReader(const QByteArray &data) : _data(data) {}

    bool read(int bits, quint32 &value)
    {
        value = 0;
        for (int i = 0; i < bits; ++i, ++_bit) {
            if (_bit / 8 >= _data.size())
                return false;
            value = (value << 1) | ((uchar(_data[_bit / 8]) >> (7 - _bit % 8)) & 1);
        }
        return true;
    }
    bool skip(int bits)
    {
        quint32 ignored = 0;
        return read(bits, ignored);
    }
    // An unsigned exp-Golomb code; values past 32 bits fail.
    bool ue(quint32 &value)
    {
        int zeros = 0;
        quint32 bit = 0;
        for (;;) {
            if (!read(1, bit))
                return false;
            if (bit)
                break;
            if (++zeros > 31)
                return false;
        }
        quint32 rest = 0;
        if (!read(zeros, rest))
            return false;
        value = quint32((quint64(1) << zeros) - 1 + rest);
        return true;
    }
    bool se(qint32 &value)
    {
        quint32 code = 0;
        if (!ue(code))
            return false;
        value = code & 1 ? qint32((quint64(code) + 1) / 2) : -qint32(code / 2);
        return true;
    }

private:
    const QByteArray &_data;
    qint64 _bit = 0;
};
