/*
 * Works out how many leading bytes of a growing video file may be handed on, by reading frame
 * sizes from the coded headers before anything is decoded. advance() recognises the container from
 * the first bytes, then walks Matroska elements or MP4 boxes from _pos, stopping where data has
 * not yet arrived and resuming there on the next call. Matroska frames are checked block by block,
 * MP4 frames through a list of samples taken from the index. Every frame size found ends in
 * _fits(). The first refusal is kept in _status and _error, after which the safe length no longer
 * moves.
 */
#include "logic/utils/video_frames.h"

#include "logic/utils/bit_reader.h"
#include "logic/utils/ebml.h"
#include "logic/utils/sequence_sets.h"
#include "logic/utils/iso_boxes.h"
#include "logic/utils/video_header.h"

#include <QIODevice>

#include <algorithm>
#include <limits>
#include <utility>
#include <set>

using namespace ebml;
using isobmff::fourcc;

namespace {

// Element IDs are written with their length marker bits kept, so kEbml equals the first four bytes
// of a Matroska file read as one big-endian number.
constexpr quint32 kEbml = 0x1A45DFA3;
constexpr quint32 kSegment = 0x18538067;
constexpr quint32 kCluster = 0x1F43B675;
constexpr quint32 kBlockGroup = 0xA0;
constexpr quint32 kBlock = 0xA1;
constexpr quint32 kSimpleBlock = 0xA3;
constexpr quint32 kTracks = 0x1654AE6B;
constexpr quint32 kTrackEntry = 0xAE;
constexpr quint32 kTrackNumber = 0xD7;
constexpr quint32 kTrackType = 0x83;
constexpr quint32 kCodecId = 0x86;
constexpr quint32 kContentEncodings = 0x6D80;
constexpr quint64 kVideoTrack = 1;
constexpr qint64 kMaxTracksBytes = 4 * 1024 * 1024;
// Enough for a block's head with its lacing, and for any frame header read here.
constexpr qint64 kBlockHeadBytes = 8 * 1024;
constexpr qint64 kFrameHeadBytes = 64;
// A VP9 superframe index: a marker, up to 8 sizes of up to 4 bytes, the marker again.
constexpr qint64 kSuperframeIndexBytes = 2 + 8 * 4;
// Stands for a position or length no file reaches: a box that runs to the end of the file, or a
// NAL length that could not be read.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Returns fewer bytes than asked, or none, when the seek fails or the file ends early, so callers
// have to test the size of the result before indexing into it.
QByteArray readAt(QIODevice &file, qint64 offset, qint64 length)
{
    if (length <= 0 || !file.seek(offset))
        return {};
    return file.read(length);
}

const uchar *bytes(const QByteArray &data)
{
    return reinterpret_cast<const uchar *>(data.constData());
}

// Reads an EBML variable-length integer at `p`; its length, or 0 when malformed or cut.
int readVint(const uchar *p, qint64 n, quint64 &value)
{
    if (n < 1)
        return 0;
    const int length = vintLength(p[0]);
    if (length == 0 || length > n)
        return 0;
    // The first byte's leading bits give the length and are masked off. For 0x41 0x02 the length
    // is 2, the mask is 0x3F, and the value is (1 << 8) | 2 = 258.
    value = p[0] & (0xFF >> length);
    for (int i = 1; i < length; ++i)
        value = (value << 8) | p[i];
    return length;
}

} // namespace

VideoFrames::VideoFrames(int maxSide, qint64 maxPixels) : _maxSide(maxSide), _maxPixels(maxPixels) {}

// Call it again with a larger `available` as the file grows, and with `complete` once all of it is
// there. The result is the count of bytes from the start that may be read. After a refusal it
// keeps returning the last safe length, so nothing beyond that point is released.
qint64 VideoFrames::advance(QIODevice &file, qint64 available, bool complete)
{
    if (_status != Status::fine)
        return _safe;
    if (_container == Container::unknown) {
        // Eight bytes are needed to see an MP4 box type, which follows the 4-byte size. The
        // container is decided only once, so deciding on fewer bytes would fix a wrong answer. A
        // complete file shorter than that is judged on what it has.
        if (available < 8 && !complete)
            return 0;
        const QByteArray magic = readAt(file, 0, 8);
        if (magic.size() >= 4 && bigEndian(bytes(magic), 4) == kEbml)
            _container = Container::matroska;
        else if (magic.size() == 8 && isobmff::isTopLevelBox(quint32(bigEndian(bytes(magic) + 4, 4))))
            _container = Container::mp4;
        else
            _container = Container::other;
    }
    // A container that is neither Matroska nor MP4 is not parsed here, and its bytes are released
    // as they arrive.
    if (_container == Container::other) {
        _safe = available;
        return _safe;
    }
    if (_container == Container::mp4)
        return _advanceMp4(file, available, complete);
    // Each pass handles one element. `stop` means refused, `more` means wait for bytes, and `next`
    // means _pos has moved on and another element may follow.
    for (;;) {
        const Step step = _element(file, available);
        if (step == Step::stop)
            return _safe;
        if (step == Step::more)
            break;
    }
    // Between elements, or inside one that is skipped unread: what has arrived is safe.
    if (complete && _pos != available && _status == Status::fine)
        _refuse(Status::unreadable, QStringLiteral("the video ends inside an element"));
    return _safe;
}

// Handles the element at _pos. _pos moves only when the element is dealt with, so after Step::more
// the same header is read again on the next call and no half-read state has to be kept.
VideoFrames::Step VideoFrames::_element(QIODevice &file, qint64 available)
{
    // _pos can lie past `available` when a skipped element has not fully arrived. Its bytes need
    // no check, so all that has arrived is safe.
    if (_pos >= available) {
        _safe = std::max(_safe, available);
        return Step::more;
    }
    // Twelve bytes hold the longest header: an ID of up to 4 bytes and a size of up to 8.
    const QByteArray head = readAt(file, _pos, std::min<qint64>(12, available - _pos));
    ElementHeader h;
    bool malformed = false;
    if (!elementHeader(bytes(head), head.size(), h, malformed)) {
        if (malformed) {
            _refuse(Status::unreadable, QStringLiteral("a malformed element at %1").arg(_pos));
            return Step::stop;
        }
        // The header itself is cut, so its bytes are held back until the element's kind is known.
        _safe = _pos;
        return Step::more;
    }
    // Children of these follow their header; their end needs no keeping.
    if (h.id == kSegment || h.id == kCluster || h.id == kBlockGroup) {
        // Only the header is stepped over, so the walk goes down into the children as if they were
        // on the same level. This also lets a segment or cluster of unknown size through, since
        // its size is not used.
        _pos += h.length;
        _safe = _pos;
        return Step::next;
    }
    // Without a size there is no way to tell where this element ends and the next one starts.
    if (h.size == kUnknownSize) {
        _refuse(Status::unreadable, QStringLiteral("an element of unknown size at %1").arg(_pos));
        return Step::stop;
    }
    const qint64 body = _pos + h.length;
    const bool block = h.id == kBlock || h.id == kSimpleBlock;
    if (!block && h.id != kTracks) {
        // Skipped unread; its bytes are safe as they arrive.
        if (h.size > quint64(kMaxBlockBytes) * 64) {
            _refuse(Status::unreadable, QStringLiteral("an element of %1 bytes").arg(h.size));
            return Step::stop;
        }
        // _pos may now lie beyond what has arrived. With `available` at 1000 and an element ending
        // at 5000, _pos becomes 5000 and _safe 1000, and the walk waits until more than 5000 bytes
        // are there.
        _pos = body + qint64(h.size);
        _safe = std::min(_pos, available);
        return Step::next;
    }
    // A block or track list is held back until it is whole, and a track list is also read into
    // memory, so its size is bounded before waiting for it.
    if (h.size > quint64(block ? kMaxBlockBytes : kMaxTracksBytes)) {
        _refuse(Status::unreadable, QStringLiteral("a block or track list of %1 bytes").arg(h.size));
        return Step::stop;
    }
    // Read whole before any of it is safe.
    _safe = _pos;
    if (body + qint64(h.size) > available)
        return Step::more;
    const bool fine = block ? _checkBlock(file, body, qint64(h.size)) : _readTracks(readAt(file, body, qint64(h.size)));
    if (!fine)
        return Step::stop;
    _pos = body + qint64(h.size);
    _safe = _pos;
    return Step::next;
}

// Walks the boxes as far as they go, then checks the frames that have arrived. _safe is set only
// at the end, so a refusal on the way leaves the value of the previous call.
qint64 VideoFrames::_advanceMp4(QIODevice &file, qint64 available, bool complete)
{
    for (;;) {
        const Step step = _box(file, available, complete);
        if (step == Step::stop)
            return _safe;
        if (step == Step::more)
            break;
    }
    if (!_checkSamples(file, available))
        return _safe;
    const bool waiting = _nextSample < _samples.size();
    // At the end of the file nothing may be left open: a sample still waiting lies past the last
    // byte, and a frontier short of the end means a header or an index was cut.
    if (complete && (waiting || _frontier < available)) {
        _refuse(Status::unreadable, waiting ? QStringLiteral("a frame past the end of the video")
                                            : QStringLiteral("the video ends inside its index"));
        return _safe;
    }
    // Bytes are released up to the first unchecked frame, which relies on _samples being in file
    // order. With the frontier at 900000 and the next unchecked frame at 850000, 850000 is
    // returned.
    _safe = waiting ? std::min(_frontier, _samples[_nextSample].offset) : _frontier;
    return _safe;
}

// Handles the top-level box at _pos and sets _frontier, the limit the box structure puts on what
// may be released. The frames themselves may lower that limit further in _advanceMp4().
VideoFrames::Step VideoFrames::_box(QIODevice &file, qint64 available, bool complete)
{
    // Starts from everything that has arrived, which holds inside a box that is skipped. The
    // branches that wait for a header or an index pull it back to _pos.
    _frontier = available;
    if (_pos >= available)
        return Step::more;
    // Sixteen bytes hold a 4-byte size, a 4-byte type and the 8-byte size that large boxes use.
    const QByteArray head = readAt(file, _pos, std::min<qint64>(16, available - _pos));
    isobmff::BoxHeader h;
    bool malformed = false;
    if (!isobmff::boxHeader(bytes(head), head.size(), h, malformed)) {
        if (malformed) {
            _refuse(Status::unreadable, QStringLiteral("a malformed box at %1").arg(_pos));
            return Step::stop;
        }
        // A complete file may end in a few bytes that hold no box.
        if (!complete)
            _frontier = _pos;
        return Step::more;
    }
    const bool fragment = h.type == fourcc("moof");
    const bool index = fragment || h.type == fourcc("moov");
    quint64 size = h.size;
    if (size == 0) {
        // To the end of the file.
        if (!index) {
            // No box can follow one that runs to the end of the file, so _pos goes past any length
            // and later calls return at the test above.
            _pos = kMax;
            return Step::more;
        }
        if (!complete) {
            _frontier = _pos;
            return Step::more;
        }
        // An index that runs to the end of the file gets its size only when the file is complete;
        // until then it is held back.
        size = quint64(available - _pos);
    }
    // An index is read into memory and gets the smaller cap. For other boxes the limit only keeps
    // _pos + size from overflowing.
    if (size > quint64(index ? VideoHeader::kMaxIndexBytes : kMax / 2 - _pos)) {
        _refuse(Status::unreadable, QStringLiteral("a box of %1 bytes").arg(size));
        return Step::stop;
    }
    const qint64 end = _pos + qint64(size);
    if (index) {
        // Read whole before any of it is safe.
        if (end > available) {
            _frontier = _pos;
            return Step::more;
        }
        if (!_readIndex(file, fragment, end, readAt(file, _pos + h.length, qint64(size) - h.length), available))
            return Step::stop;
    }
    _pos = end;
    return Step::next;
}

// Takes in the body of a `moov` or `moof` box, adds its samples to the list and checks those
// already in the file. `end` is the offset just after the box.
bool VideoFrames::_readIndex(QIODevice &file, bool fragment, qint64 end, const QByteArray &body, qint64 available)
{
    // The index has to come first and only once: fragments refer to its entries, and a second
    // index would replace the entries that waiting samples point to by number.
    if (fragment != _indexRead) {
        _refuse(Status::unreadable, fragment ? QStringLiteral("a fragment before the index") : QStringLiteral("a second index"));
        return false;
    }
    QList<Mp4Index::Sample> samples;
    if (fragment) {
        QString error;
        // The sample limit covers the whole file, so each fragment gets only what the index and
        // the earlier fragments have left.
        samples = readMp4Fragment(body, _pos, _index, Mp4Index::kMaxSamples - _samplesKnown, error);
        // A fragment's frames follow those before it.
        if (error.isEmpty() && !samples.isEmpty() && samples.front().offset < _samplesEnd)
            error = QStringLiteral("frames that overlap");
        if (!error.isEmpty()) {
            _refuse(Status::unreadable, error);
            return false;
        }
    } else {
        _index = readMp4Index(body);
        _indexRead = true;
        if (!_index.error.isEmpty()) {
            _refuse(Status::unreadable, _index.error);
            return false;
        }
        for (const Mp4Index::Entry &entry : std::as_const(_index.entries))
            for (const QByteArray &sps : entry.sequenceSets)
                if (!_checkSequenceSet(entry.codec, sps))
                    return false;
        // The samples are moved out and the entries stay in _index, where _checkSample() and later
        // fragments need them.
        samples = std::exchange(_index.samples, {});
    }
    _samplesKnown += int(samples.size());
    if (!samples.isEmpty())
        _samplesEnd = samples.back().offset + samples.back().size;
    // Checked samples are dropped so the list does not grow with each fragment. Those still
    // waiting stay in front of the new ones, which keeps the list in file order.
    _samples.remove(0, _nextSample);
    _samples += samples;
    _nextSample = 0;
    // When the index follows the frames, their bytes were released before their sizes were known.
    // Checking them here, before _pos moves past the index, means the index is not released until
    // they have passed.
    if (!_checkSamples(file, available))
        return false;
    // An index or fragment is safe once every frame it places before its end is checked.
    if (_nextSample < _samples.size() && _samples[_nextSample].offset < end) {
        _refuse(Status::unreadable, QStringLiteral("a frame that runs past its index"));
        return false;
    }
    return true;
}

// Checks samples in order and stops at the first one that has not fully arrived; _nextSample stays
// there for the next call. Returns false only after a refusal, so waiting counts as success.
bool VideoFrames::_checkSamples(QIODevice &file, qint64 available)
{
    for (; _nextSample < _samples.size(); ++_nextSample) {
        const Mp4Index::Sample &sample = _samples[_nextSample];
        if (sample.offset + sample.size > available)
            break;
        if (!_checkSample(file, sample))
            return false;
    }
    return true;
}

// Checks one whole frame. VP8 and VP9 carry the size in the frame's own header; for H.264 and HEVC
// the frame's units are walked in search of sequence parameter sets.
bool VideoFrames::_checkSample(QIODevice &file, const Mp4Index::Sample &sample)
{
    const Mp4Index::Entry &entry = _index.entries[sample.entry];
    if (entry.codec == Mp4Index::Codec::vp8 || entry.codec == Mp4Index::Codec::vp9)
        return _checkFrame(entry.codec == Mp4Index::Codec::vp8 ? Codec::vp8 : Codec::vp9, file, sample.offset, sample.size);
    const bool avc = entry.codec == Mp4Index::Codec::h264;
    const QString codec = avc ? QStringLiteral("H.264") : QStringLiteral("HEVC");
    // H.264 or HEVC: NAL units, each after its length; a sequence parameter set among them may
    // change the size.
    const qint64 end = sample.offset + sample.size;
    const int prefix = entry.nalLength;
    // The frame is read a window at a time, not once per unit.
    constexpr qint64 kWindow = 64 * 1024;
    QByteArray window;
    qint64 windowAt = sample.offset;
    const auto readHere = [&](qint64 from, qint64 n) {
        // The window is empty at first, so the first call always reads. With units of about 100
        // bytes, one 64 KiB read serves several hundred of them.
        if (from < windowAt || from + n > windowAt + window.size()) {
            windowAt = from;
            window = readAt(file, from, std::min(std::max(n, kWindow), end - from));
        }
        return window.mid(from - windowAt, n);
    };
    qint64 at = sample.offset;
    for (int units = 0; at < end; ++units) {
        // One cap is per frame and one for the whole video, because units can be tiny: empty units
        // with a 4-byte length would take 262144 turns for each MiB.
        if (units == kMaxNalUnits || ++_nalUnits > kMaxVideoNalUnits) {
            _refuse(Status::unreadable, QStringLiteral("an %1 video of more NAL units than a guide video has").arg(codec));
            return false;
        }
        const QByteArray head = readHere(at, std::min<qint64>(prefix + 2, end - at));
        // A length that cannot be read becomes kMax, which is more than any frame has left, so the
        // test below refuses it.
        const qint64 length = head.size() >= prefix ? qint64(bigEndian(bytes(head), prefix)) : kMax;
        at += prefix;
        if (length > end - at) {
            _refuse(Status::unreadable, QStringLiteral("an %1 frame's NAL units do not add up at %2").arg(codec).arg(sample.offset));
            return false;
        }
        // The length was checked against the rest of the frame first, so a length above 0 means
        // that `head` was asked to reach at least one byte past the prefix.
        const uchar first = length > 0 ? uchar(head[prefix]) : 0;
        // HEVC: the base layer's, the one a decoder shows; a later layer tells its size elsewhere.
        const int layer = !avc && length > 1 ? ((first & 1) << 5) | (uchar(head[prefix + 1]) >> 3) : 0;
        // In H.264 the type is the low 5 bits, so 0x67 gives 7. In HEVC it is the 6 bits above the
        // lowest, so 0x42 0x01 gives type 33 and layer 0.
        const bool sequenceSet = length > 0 && (avc ? (first & 0x1F) == 7 : ((first >> 1) & 0x3F) == 33 && layer == 0);
        if (sequenceSet && !_checkSequenceSet(entry.codec, readAt(file, at, std::min(length, kMaxSpsBytes))))
            return false;
        at += length;
    }
    return true;
}

// Used for the sets in the index as well as those inside frames. A set whose size cannot be read
// is refused, since the frames that use it would have an unknown size.
bool VideoFrames::_checkSequenceSet(Mp4Index::Codec codec, const QByteArray &nal)
{
    const bool avc = codec == Mp4Index::Codec::h264;
    quint64 width = 0;
    quint64 height = 0;
    if (!(avc ? h264FrameSize(nal, width, height) : hevcFrameSize(nal, width, height))) {
        _refuse(Status::unreadable, QStringLiteral("an %1 sequence parameter set that cannot be read").arg(avc ? QStringLiteral("H.264") : QStringLiteral("HEVC")));
        return false;
    }
    return _fits(width, height);
}

// Fills _videoTracks, which tells _checkBlock() which codec's header to read for each track
// number.
bool VideoFrames::_readTracks(const QByteArray &tracks)
{
    // One track list, read before any frame: a later one could take a track out of the check.
    if (_tracksRead) {
        _refuse(Status::unreadable, QStringLiteral("a second track list"));
        return false;
    }
    int budget = 4096;
    std::set<quint64> numbers;
    QString unchecked;
    const bool wellFormed = forEachElement(bytes(tracks), tracks.size(), budget, [&](quint32 id, const uchar *data, qint64 size) {
        if (id != kTrackEntry)
            return true;
        quint64 number = 0;
        quint64 type = 0;
        QByteArray codec;
        bool encoded = false;
        const bool read = forEachElement(data, size, budget, [&](quint32 id, const uchar *data, qint64 size) {
            if (id == kTrackNumber)
                return elementUint(data, size, number);
            if (id == kTrackType)
                return elementUint(data, size, type);
            if (id == kCodecId)
                codec = QByteArray(reinterpret_cast<const char *>(data), int(std::min<qint64>(size, 64)));
            if (id == kContentEncodings)
                encoded = true;
            return true;
        });
        // A repeated number is refused because blocks name their track by number alone, and a
        // second entry would replace the codec of the first.
        if (!read || !numbers.insert(number).second)
            return false;
        // A string may be padded with zero bytes.
        while (codec.endsWith('\0'))
            codec.chop(1);
        // Audio, subtitles and other tracks are left out of _videoTracks, so _checkBlock() lets
        // their blocks pass.
        if (type != kVideoTrack)
            return true;
        // Frames are read as the decoder will get them: VP8 or VP9, neither compressed nor
        // stripped of a prefix.
        const Codec kind = codec == "V_VP8" ? Codec::vp8 : codec == "V_VP9" ? Codec::vp9 : Codec::other;
        if (kind == Codec::other || encoded) {
            unchecked = QString::fromLatin1(codec);
            return false;
        }
        _videoTracks.insert(number, kind);
        return true;
    });
    // Tested before `wellFormed`, because turning down a codec also ends the walk and would
    // otherwise be reported as a malformed list.
    if (!unchecked.isNull()) {
        _refuse(Status::unreadable, QStringLiteral("frames of \"%1\" whose size cannot be read before they are decoded").arg(unchecked));
        return false;
    }
    if (!wellFormed) {
        _refuse(Status::unreadable, QStringLiteral("a malformed track list"));
        return false;
    }
    _tracksRead = true;
    return true;
}

// Finds where each frame in a block starts and how long it is, then checks each one. The block has
// arrived whole by then, but only its head is read here.
bool VideoFrames::_checkBlock(QIODevice &file, qint64 start, qint64 size)
{
    const QByteArray head = readAt(file, start, std::min(size, kBlockHeadBytes));
    quint64 track = 0;
    const int trackLength = readVint(bytes(head), head.size(), track);
    // After the track number come two bytes of time code and one of flags. For track 1, written as
    // the single byte 0x81, the flags are at index 3 and the rest starts at 4.
    if (trackLength == 0 || head.size() < trackLength + 3) {
        _refuse(Status::unreadable, QStringLiteral("a malformed block at %1").arg(start));
        return false;
    }
    if (!_tracksRead) {
        _refuse(Status::unreadable, QStringLiteral("frames before the track list"));
        return false;
    }
    const auto codec = _videoTracks.constFind(track);
    if (codec == _videoTracks.constEnd() || *codec == Codec::other)
        return true;
    const uchar flags = uchar(head[trackLength + 2]);
    // 0 is a single frame, 1 Xiph lacing, 2 frames of equal size and 3 EBML lacing.
    const int lacing = (flags >> 1) & 3;
    qint64 at = trackLength + 3;
    QList<qint64> sizes;
    qint64 frames = size - at;
    if (lacing != 0) {
        // What the lacing header takes is known once it is read.
        const uchar *p = bytes(head);
        if (at >= head.size()) {
            _refuse(Status::unreadable, QStringLiteral("a malformed block at %1").arg(start));
            return false;
        }
        // The byte holds the number of frames less one, so 3 means four frames.
        const int count = p[at] + 1;
        qint64 cursor = at + 1;
        qint64 used = 0;
        bool fine = true;
        if (lacing == 2) {
            // Equal frames store no sizes: 2000 bytes shared by 4 frames give 500 each, and a
            // remainder means the block is malformed.
            frames = size - cursor;
            fine = frames > 0 && frames % count == 0;
            if (fine)
                sizes = QList<qint64>(count, frames / count);
        } else if (lacing == 1) {
            // A size is a sum of bytes that goes on while they are 255: 255, 255, 90 is 600. A
            // size of exactly 255 is therefore written as 255, 0.
            for (int i = 0; fine && i < count - 1; ++i) {
                qint64 s = 0;
                for (;;) {
                    if (cursor >= head.size()) {
                        fine = false;
                        break;
                    }
                    const uchar b = p[cursor++];
                    s += b;
                    if (b != 0xFF)
                        break;
                }
                sizes.append(s);
                used += s;
            }
        } else {
            quint64 first = 0;
            int l = readVint(p + cursor, head.size() - cursor, first);
            fine = l > 0 && first <= quint64(kMaxBlockBytes);
            qint64 s = qint64(first);
            if (fine) {
                cursor += l;
                sizes.append(s);
                used += s;
            }
            for (int i = 1; fine && i < count - 1; ++i) {
                quint64 raw = 0;
                l = readVint(p + cursor, head.size() - cursor, raw);
                fine = l > 0;
                if (!fine)
                    break;
                cursor += l;
                // Later sizes are stored as a difference from the one before, shifted to be
                // unsigned. In one byte the shift is 63, so after a size of 500 a raw value of 60
                // gives 497.
                s += qint64(raw) - ((qint64(1) << (7 * l - 1)) - 1);
                fine = s >= 0 && s <= kMaxBlockBytes;
                sizes.append(s);
                used += s;
            }
        }
        // The last frame's size is not stored; it is what remains. With 1000 bytes after the
        // lacing header and 700 used, it is 300. Equal frames already have all their sizes.
        if (fine && lacing != 2) {
            frames = size - cursor;
            fine = used <= frames;
            sizes.append(frames - used);
        }
        if (!fine) {
            _refuse(Status::unreadable, QStringLiteral("a block's lacing does not add up at %1").arg(start));
            return false;
        }
        at = cursor;
    } else {
        sizes = {frames};
    }
    qint64 offset = start + at;
    for (const qint64 frame : std::as_const(sizes)) {
        if (!_checkFrame(*codec, file, offset, frame))
            return false;
        offset += frame;
    }
    return true;
}

// Reads the size from a frame's header. A frame that carries no size of its own passes, as does an
// empty one.
bool VideoFrames::_checkFrame(Codec codec, QIODevice &file, qint64 start, qint64 size)
{
    if (size <= 0)
        return true;
    const QByteArray head = readAt(file, start, std::min(size, kFrameHeadBytes));
    const uchar *p = bytes(head);
    if (codec == Codec::vp8) {
        // A key frame: a 3-byte tag whose lowest bit is clear, the start code, then the size.
        if (head.size() < 3 || (p[0] & 1))
            return true;
        if (head.size() < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) {
            _refuse(Status::unreadable, QStringLiteral("a VP8 key frame without its start code"));
            return false;
        }
        // Width and height are 14 bits each, low byte first, and the two bits above them are a
        // scaling hint. Bytes 0x80 0x42 give 0x4280, and masked 0x0280, which is 640.
        return _fits((p[6] | (p[7] << 8)) & 0x3FFF, (p[8] | (p[9] << 8)) & 0x3FFF);
    }
    // VP9: a superframe holds several frames, listed by an index at its end.
    const QByteArray tail = readAt(file, start + size - std::min(size, kSuperframeIndexBytes), std::min(size, kSuperframeIndexBytes));
    const uchar marker = tail.isEmpty() ? 0 : uchar(tail.back());
    // The last byte of a superframe has 110 in its top bits, then the bytes per size and the
    // number of frames. 0xC9 means 2 frames with 2-byte sizes, an index of 2 + 2 * 2 = 6 bytes.
    if ((marker & 0xE0) == 0xC0) {
        const int count = (marker & 7) + 1;
        const int width = ((marker >> 3) & 3) + 1;
        const qint64 indexBytes = 2 + qint64(width) * count;
        // An ordinary frame may happen to end in such a byte, so it counts as an index only when
        // the same marker also stands at its start.
        if (indexBytes <= tail.size() && uchar(tail[tail.size() - indexBytes]) == marker) {
            const uchar *index = bytes(tail) + tail.size() - indexBytes + 1;
            qint64 offset = start;
            const qint64 end = start + size - indexBytes;
            for (int i = 0; i < count; ++i) {
                qint64 frame = 0;
                // Sizes are stored low byte first: 0x34 0x12 is 0x1234, or 4660 bytes.
                for (int b = 0; b < width; ++b)
                    frame |= qint64(index[i * width + b]) << (8 * b);
                if (frame > end - offset) {
                    _refuse(Status::unreadable, QStringLiteral("a VP9 superframe larger than its block"));
                    return false;
                }
                // Every frame in the superframe is checked, since any of them may bring a new
                // size, including one that is not shown.
                if (frame > 0 && !_checkVp9(readAt(file, offset, std::min(frame, kFrameHeadBytes))))
                    return false;
                offset += frame;
            }
            return true;
        }
    }
    return _checkVp9(head);
}

// Reads the uncompressed VP9 header bit by bit as far as the frame size. The fields have no fixed
// place, so each one before the size has to be read or skipped in order; one bit off would give a
// wrong size.
bool VideoFrames::_checkVp9(const QByteArray &head)
{
    BitReader bits(head);
    quint32 v = 0;
    const auto cut = [this] {
        _refuse(Status::unreadable, QStringLiteral("a VP9 frame header cut short"));
        return false;
    };
    quint32 marker = 0;
    quint32 low = 0;
    quint32 high = 0;
    if (!bits.read(2, marker) || !bits.read(1, low) || !bits.read(1, high))
        return cut();
    if (marker != 2) {
        _refuse(Status::unreadable, QStringLiteral("a VP9 frame without its marker"));
        return false;
    }
    // The low bit of the profile comes first in the stream. Profile 3 is followed by one reserved
    // bit.
    const quint32 profile = (high << 1) | low;
    if (profile == 3 && !bits.skip(1))
        return cut();
    quint32 showExisting = 0;
    if (!bits.read(1, showExisting))
        return cut();
    // Such a frame only shows one decoded earlier, so it has no size to check.
    if (showExisting)
        return true;
    quint32 frameType = 0;
    quint32 showFrame = 0;
    quint32 errorResilient = 0;
    if (!bits.read(1, frameType) || !bits.read(1, showFrame) || !bits.read(1, errorResilient))
        return cut();
    const auto syncCode = [&] {
        quint32 code = 0;
        return bits.read(24, code) && code == 0x498342;
    };
    const auto colorConfig = [&] {
        // Profiles 2 and 3 have an extra bit here for the bit depth.
        if (profile >= 2 && !bits.skip(1))
            return false;
        quint32 space = 0;
        if (!bits.read(3, space))
            return false;
        if (space != 7) // not RGB: colour range, then subsampling in profiles 1 and 3
            return bits.skip(1) && (profile == 1 || profile == 3 ? bits.skip(3) : true);
        return profile == 1 || profile == 3 ? bits.skip(1) : true;
    };
    const auto frameSize = [&] {
        quint32 w = 0;
        quint32 h = 0;
        if (!bits.read(16, w) || !bits.read(16, h))
            return cut();
        // Sizes are stored less one: 1919 means a width of 1920.
        return _fits(quint64(w) + 1, quint64(h) + 1);
    };
    if (frameType == 0) { // key frame
        if (!syncCode() || !colorConfig())
            return cut();
        return frameSize();
    }
    quint32 intraOnly = 0;
    // The bit is present only in frames that are not shown; in shown frames intraOnly stays 0.
    if (!showFrame && !bits.read(1, intraOnly))
        return cut();
    if (!errorResilient && !bits.skip(2))
        return cut();
    if (intraOnly) {
        // Profile 0 has no colour fields in an intra-only frame. The 8 bits skipped say which
        // reference slots the frame refreshes.
        if (!syncCode() || (profile > 0 && !colorConfig()) || !bits.skip(8))
            return cut();
        return frameSize();
    }
    // Refreshed references, three references with their sign bias, then either a
    // reference's size (checked when it was coded) or a size of its own.
    if (!bits.skip(8) || !bits.skip(3 * 4))
        return cut();
    // One bit for each reference says whether its size is taken over. The first one set ends the
    // search; if none is set, an explicit size follows.
    for (int i = 0; i < 3; ++i) {
        if (!bits.read(1, v))
            return cut();
        if (v)
            return true;
    }
    return frameSize();
}

// The one place where sizes are judged. Both sides and the area are limited, so a frame within the
// side limit can still be refused for its number of pixels.
bool VideoFrames::_fits(quint64 width, quint64 height)
{
    // The largest size is noted before the test, so a refused size is recorded too. Each side is
    // capped at 1048576 to fit an int.
    if (_largest.isEmpty() || width * height > quint64(_largest.width()) * quint64(_largest.height()))
        _largest = QSize(int(std::min<quint64>(width, 1 << 20)), int(std::min<quint64>(height, 1 << 20)));
    // The sides are tested first, so the product is only computed for sides that fit an int and
    // cannot overflow.
    if (width <= quint64(_maxSide) && height <= quint64(_maxSide) && qint64(width * height) <= _maxPixels)
        return true;
    _refuse(Status::tooLarge, QStringLiteral("frames of %1 x %2 are larger than a guide video needs").arg(width).arg(height));
    return false;
}

void VideoFrames::_refuse(Status status, const QString &error)
{
    // The first refusal wins, so a later one cannot replace the error that tells what went wrong.
    if (_status != Status::fine)
        return;
    _status = status;
    _error = error;
}
