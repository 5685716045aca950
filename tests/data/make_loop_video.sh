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
# Needs python3 and gst-launch-1.0 (gstreamer1.0-tools) and the "good" plugins; the files are committed.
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
gst-launch-1.0 -q -e videotestsrc num-buffers=750 pattern=smpte ! video/x-raw,width=320,height=180,framerate=25/1 \
  ! vp8enc deadline=1 target-bitrate=400000 keyframe-max-dist=25 ! webmmux ! filesink location=long_30s.webm
