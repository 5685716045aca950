/*
 * Pulls the frame size out of H.264 and HEVC parameter sets. Both readers first strip the
 * emulation bytes from a bounded part of the unit, then walk the bits strictly in order: the
 * fields before the size have variable lengths, so one misjudged field shifts everything after it.
 * A failed read ends the walk with false. The outputs are meaningful only after true.
 */
#include "logic/utils/sequence_sets.h"

#include "logic/utils/bit_reader.h"

namespace {

// The unit's payload after its header, without its emulation prevention bytes (00 00 03).
QByteArray payload(const QByteArray &nal, int headerBytes)
{
    QByteArray out;
    out.reserve(nal.size());
    int zeros = 0;
    for (qsizetype i = headerBytes; i < nal.size(); ++i) {
        const char c = nal[i];
        if (zeros >= 2 && c == 3) {
            // The count restarts after a dropped byte, so 00 00 03 03 keeps its second 03.
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out.append(c);
    }
    return out;
}

bool skipScalingList(BitReader &bits, int size)
{
    qint32 last = 8;
    qint32 next = 8;
    for (int j = 0; j < size; ++j) {
        // Once next is 0 the list codes no more deltas and the last value repeats; reading on
        // would eat the bits of the following field.
        if (next != 0) {
            qint32 delta = 0;
            if (!bits.se(delta))
                return false;
            // Wraps into 0..255 for negative sums too: last 8 with delta -10 gives 254, and delta
            // -8 gives 0, which ends the deltas.
            next = ((last + delta) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

bool highProfile(quint32 profile)
{
    // The profiles whose sets carry the chroma format, bit depths and scaling lists; the others go
    // straight on to the frame numbering.
    for (const quint32 p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == p)
            return true;
    return false;
}

} // namespace

bool h264FrameSize(const QByteArray &nal, quint64 &width, quint64 &height)
{
    const QByteArray data = payload(nal.left(kMaxSpsBytes), 1);
    BitReader bits(data);
    quint32 profile = 0;
    quint32 v = 0;
    if (!bits.read(8, profile) || !bits.skip(16) || !bits.ue(v))
        return false;
    // 4:2:0 holds when the profile does not code a chroma format.
    quint32 chroma = 1;
    quint32 separatePlanes = 0;
    if (highProfile(profile)) {
        if (!bits.ue(chroma) || chroma > 3 || (chroma == 3 && !bits.read(1, separatePlanes)))
            return false;
        quint32 scaling = 0;
        if (!bits.ue(v) || !bits.ue(v) || !bits.skip(1) || !bits.read(1, scaling))
            return false;
        // The first six lists have 16 entries and the rest 64; 4:4:4 has twelve lists instead of
        // eight.
        for (int i = 0; scaling && i < (chroma != 3 ? 8 : 12); ++i) {
            quint32 present = 0;
            if (!bits.read(1, present) || (present && !skipScalingList(bits, i < 6 ? 16 : 64)))
                return false;
        }
    }
    quint32 pocType = 0;
    if (!bits.ue(v) || !bits.ue(pocType))
        return false;
    if (pocType == 0 && !bits.ue(v))
        return false;
    if (pocType == 1) {
        qint32 s = 0;
        quint32 cycle = 0;
        if (!bits.skip(1) || !bits.se(s) || !bits.se(s) || !bits.ue(cycle) || cycle > 255)
            return false;
        for (quint32 i = 0; i < cycle; ++i)
            if (!bits.se(s))
                return false;
    }
    quint32 widthMbs = 0;
    quint32 heightUnits = 0;
    quint32 framesOnly = 0;
    if (!bits.ue(v) || !bits.skip(1) || !bits.ue(widthMbs) || !bits.ue(heightUnits) || !bits.read(1, framesOnly))
        return false;
    if ((!framesOnly && !bits.skip(1)) || !bits.skip(1))
        return false;
    const quint64 codedWidth = (quint64(widthMbs) + 1) * 16;
    // Without framesOnly the height counts field rows, hence the doubling: 33 gives 34 * 16 * 2 =
    // 1088.
    const quint64 codedHeight = (quint64(heightUnits) + 1) * 16 * (2 - framesOnly);
    width = codedWidth;
    height = codedHeight;
    quint32 cropping = 0;
    if (!bits.read(1, cropping))
        return false;
    if (!cropping)
        return true;
    quint32 left = 0, right = 0, top = 0, bottom = 0;
    if (!bits.ue(left) || !bits.ue(right) || !bits.ue(top) || !bits.ue(bottom))
        return false;
    // In units of chroma samples, and of field rows for interlaced frames.
    const quint32 arrayType = separatePlanes ? 0 : chroma;
    const quint64 unitX = arrayType == 1 || arrayType == 2 ? 2 : 1;
    const quint64 unitY = (arrayType == 1 ? 2 : 1) * (2 - framesOnly);
    const quint64 cropX = unitX * (quint64(left) + right);
    const quint64 cropY = unitY * (quint64(top) + bottom);
    // For 1920x1088 progressive 4:2:0, a bottom crop of 4 is 8 rows, under 16, so the height
    // becomes 1080. A larger crop on either side leaves both coded sizes standing.
    if (cropX < 16 && cropY < 16 * quint64(2 - framesOnly)) {
        width = codedWidth - cropX;
        height = codedHeight - cropY;
    }
    return true;
}

bool hevcFrameSize(const QByteArray &nal, quint64 &width, quint64 &height)
{
    const QByteArray data = payload(nal.left(kMaxSpsBytes), 2);
    BitReader bits(data);
    // The parameter set ids and layers, then the profile, tier and level of the stream and
    // of each sub-layer that tells its own.
    quint32 subLayers = 0;
    // Three bits keep subLayers at 7 or less, within the arrays below.
    if (!bits.skip(4) || !bits.read(3, subLayers) || !bits.skip(1) || !bits.skip(88 + 8))
        return false;
    quint32 profilePresent[8] = {};
    quint32 levelPresent[8] = {};
    for (quint32 i = 0; i < subLayers; ++i)
        if (!bits.read(1, profilePresent[i]) || !bits.read(1, levelPresent[i]))
            return false;
    // The flag pairs are padded to eight when there are sub-layers: two of them leave 12 bits to
    // skip.
    if (subLayers > 0 && !bits.skip(2 * int(8 - subLayers)))
        return false;
    for (quint32 i = 0; i < subLayers; ++i)
        if ((profilePresent[i] && !bits.skip(88)) || (levelPresent[i] && !bits.skip(8)))
            return false;
    quint32 v = 0;
    quint32 chroma = 0;
    quint32 w = 0;
    quint32 h = 0;
    if (!bits.ue(v) || !bits.ue(chroma) || (chroma == 3 && !bits.skip(1)) || !bits.ue(w) || !bits.ue(h) || w == 0 || h == 0)
        return false;
    width = w;
    height = h;
    return true;
}
