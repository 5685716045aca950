#!/usr/bin/env bash
# Regenerates the test videos: one second of test bars, 10 frames, VP8.
#   loop_160x90.webm        in WebM
#   loop_index_at_end.mov   in QuickTime with its index (moov) after the frames, as a
#                           recorder writes it unless told otherwise
#   huge_8000x8000.webm     one black frame of 8000 × 8000 in WebM: far past what a guide
#                           needs (decoded, a frame alone takes 244 MiB)
#   huge_behind_small_header.webm
#                           the same frame behind a track header that says 320 × 180
#   huge_behind_small_header.mp4
#                           one VP9 frame of 8000 × 8000 in MP4, its index first, behind a track
#                           header and sample description that say 320 × 180
#   largest_4096x2304.webm  one second of a ball at 4096 × 2304, the largest a guide plays
#   long_30s.webm           30 s of test bars, 320 × 180, about 50 kB a second: more than a slow link brings
# Needs python3, gst-launch-1.0 (gstreamer1.0-tools) with the "good" plugins, and ffmpeg; the files are committed.
set -euo pipefail
cd "$(dirname "$0")"
bars="videotestsrc num-buffers=10 pattern=smpte ! video/x-raw,width=160,height=90,framerate=10/1"
vp8="vp8enc deadline=1 target-bitrate=64000"
gst-launch-1.0 -q -e $bars ! $vp8 ! webmmux ! filesink location=loop_160x90.webm
gst-launch-1.0 -q -e $bars ! $vp8 ! qtmux ! filesink location=loop_index_at_end.mov
gst-launch-1.0 -q -e videotestsrc num-buffers=1 pattern=black ! video/x-raw,width=8000,height=8000,framerate=1/1 \
  ! vp8enc deadline=1 ! webmmux ! filesink location=huge_8000x8000.webm
python3 - <<'EOF'
# PixelWidth (B0) and PixelHeight (BA), two bytes each: 8000 becomes 320 and 180.
data = open("huge_8000x8000.webm", "rb").read()
data = data.replace(b"\xb0\x82\x1f\x40", b"\xb0\x82\x01\x40", 1).replace(b"\xba\x82\x1f\x40", b"\xba\x82\x00\xb4", 1)
open("huge_behind_small_header.webm", "wb").write(data)
EOF
gst-launch-1.0 -q -e videotestsrc num-buffers=1 pattern=black ! video/x-raw,width=8000,height=8000,framerate=1/1,format=I420 \
  ! vp9enc deadline=1 \
  ! capssetter caps="video/x-vp9,profile=(string)0,chroma-format=(string)4:2:0,bit-depth-luma=(uint)8,bit-depth-chroma=(uint)8" \
  ! mp4mux faststart=true ! filesink location=huge_behind_small_header.mp4
python3 - <<'EOF'
# The track header's 16.16 width and height, then the sample description's 16-bit ones.
data = bytearray(open("huge_behind_small_header.mp4", "rb").read())
tkhd = data.index(b"tkhd") + 4 + 76
data[tkhd:tkhd + 8] = (320 << 16).to_bytes(4, "big") + (180 << 16).to_bytes(4, "big")
vp09 = data.index(b"vp09") + 4 + 24
data[vp09:vp09 + 4] = (320).to_bytes(2, "big") + (180).to_bytes(2, "big")
open("huge_behind_small_header.mp4", "wb").write(bytes(data))
EOF
gst-launch-1.0 -q -e videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=4096,height=2304,framerate=10/1 \
  ! vp8enc deadline=1 ! webmmux ! filesink location=largest_4096x2304.webm
#   loop_2s_header_12s.webm two seconds of test bars, 160 × 90, VP8, whose header says 12 s
gst-launch-1.0 -q -e videotestsrc num-buffers=20 pattern=smpte ! video/x-raw,width=160,height=90,framerate=10/1 \
  ! $vp8 ! webmmux ! filesink location=loop_2s_header_12s.webm
python3 - <<'EOF'
import struct
# Duration (44 89), an 8-byte float in milliseconds: 2000 becomes 12000.
data = open("loop_2s_header_12s.webm", "rb").read()
said = b"\x44\x89\x88" + struct.pack(">d", 2000.0)
assert said in data
open("loop_2s_header_12s.webm", "wb").write(data.replace(said, b"\x44\x89\x88" + struct.pack(">d", 12000.0), 1))
EOF
gst-launch-1.0 -q -e videotestsrc num-buffers=750 pattern=smpte ! video/x-raw,width=320,height=180,framerate=25/1 \
  ! vp8enc deadline=1 target-bitrate=400000 keyframe-max-dist=25 ! webmmux ! filesink location=long_30s.webm
# What phones and editors write, made with ffmpeg (libx264, libx265):
#   bars_h264.mp4           two seconds of colour bars, 320 × 180, H.264 in MP4, index first
#   bars_hevc10.mp4         the same in 10-bit HEVC
#   bars_3840x2160_h264.mp4 one second of colour bars at 3840 × 2160, as a phone films, H.264
bars() { echo "smptebars=size=$1:rate=$2:duration=$3"; }
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 320x180 25 2)" -c:v libx264 -pix_fmt yuv420p \
  -preset veryfast -crf 30 -movflags +faststart bars_h264.mp4
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 320x180 25 2)" -c:v libx265 -pix_fmt yuv420p10le \
  -preset veryfast -crf 32 -tag:v hvc1 -x265-params log-level=error -movflags +faststart bars_hevc10.mp4
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 3840x2160 10 1)" -c:v libx264 -pix_fmt yuv420p \
  -preset veryfast -crf 35 -movflags +faststart bars_3840x2160_h264.mp4
#   phone_30s_3840x2160_h264.mp4
#                           30 s of colour bars at 3840 × 2160, 30 frames a second, with a tone in
#                           stereo AAC, as a phone films: H.264 High, a key frame each second
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 3840x2160 30 30)" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" -c:v libx264 -pix_fmt yuv420p -profile:v high \
  -preset veryfast -crf 35 -g 30 -bf 0 -c:a aac -b:a 64k -ac 2 -movflags +faststart phone_30s_3840x2160_h264.mp4
#   bars_321x181_vp9.webm   one second of colour bars at an odd size, 321 × 181, VP9
#   bars_422_h264.mp4       one second of colour bars, 320 × 180, H.264 with 4:2:2 chroma
#   bars_one_frame.webm     a single frame of colour bars, 160 × 90, VP8
#   bars_five_frames.webm   five frames of colour bars at 25 a second, 160 × 90, VP8
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 321x181 25 1)" -c:v libvpx-vp9 -deadline realtime \
  -pix_fmt yuv420p bars_321x181_vp9.webm
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 320x180 25 1)" -c:v libx264 -pix_fmt yuv422p \
  -preset veryfast bars_422_h264.mp4
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 160x90 25 0.04)" -frames:v 1 -c:v libvpx -b:v 200k \
  bars_one_frame.webm
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 160x90 25 0.2)" -c:v libvpx -b:v 200k bars_five_frames.webm
#   bars_portrait_h264.mp4  bars_h264.mp4's first second marked to be shown turned a quarter, as a phone
#                           filming upright marks it
ffmpeg -hide_banner -loglevel error -y -i bars_h264.mp4 -t 1 -c copy -metadata:s:v rotate=90 bars_portrait_h264.mp4
#   packed_huge_vp9.webm    one second of colour bars, 320 × 180 VP9, whose second block packs an
#                           8000 × 8000 key frame behind its frame without a superframe index
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(bars 320x180 25 1)" -c:v libvpx-vp9 -deadline realtime \
  -b:v 200k -g 25 -f ivf "$tmp/small.ivf"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=black:size=8000x8000:rate=1:duration=1" -frames:v 1 \
  -c:v libvpx-vp9 -deadline realtime -f ivf "$tmp/huge.ivf"
python3 - "$tmp/small.ivf" "$tmp/huge.ivf" packed_huge_vp9.webm <<'EOF_PY'
import struct, sys
def ivf_frames(path):
    data = open(path, "rb").read()
    offset, frames = struct.unpack_from("<H", data, 6)[0], []
    while offset + 12 <= len(data):
        size = struct.unpack_from("<I", data, offset)[0]
        frames.append(data[offset + 12:offset + 12 + size])
        offset += 12 + size
    return frames
def size(n):
    length = next(l for l in range(1, 9) if n < (1 << (7 * l)) - 1)
    return ((1 << (7 * length)) | n).to_bytes(length, "big")
def element(eid, payload):
    return bytes.fromhex(eid) + size(len(payload)) + payload
def number(eid, v):
    return element(eid, v.to_bytes(max(1, (v.bit_length() + 7) // 8), "big"))
small, huge = ivf_frames(sys.argv[1]), ivf_frames(sys.argv[2])[0]
header = element("1A45DFA3", number("4286", 1) + number("42F7", 1) + number("42F2", 4) + number("42F3", 8)
                 + element("4282", b"webm") + number("4287", 4) + number("4285", 2))
info = element("1549A966", number("2AD7B1", 1000000) + element("4489", struct.pack(">d", len(small) * 40.0)))
track = element("AE", number("D7", 1) + number("73C5", 1) + number("83", 1) + element("86", b"V_VP9")
                + element("E0", number("B0", 320) + number("BA", 180)))
blocks = b"".join(element("A3", b"\x81" + struct.pack(">h", i * 40) + (b"\x80" if i == 0 else b"\x00")
                          + (frame + huge if i == 1 else frame)) for i, frame in enumerate(small))
segment = element("18538067", info + element("1654AE6B", track) + element("1F43B675", number("E7", 0) + blocks))
open(sys.argv[3], "wb").write(header + segment)
EOF_PY
