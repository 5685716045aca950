#!/usr/bin/env bash
# Regenerates the test videos: one second of test bars, 10 frames, VP8.
#   loop_160x90.webm        in WebM
#   loop_index_at_end.mov   in QuickTime with its index (moov) after the frames, as a
#                           recorder writes it unless told otherwise
#   huge_8000x8000.webm     one black frame of 8000 × 8000 in WebM: far past what a guide
#                           needs (decoded, a frame alone takes 244 MiB)
# Needs gst-launch-1.0 (gstreamer1.0-tools) and the "good" plugins; the files are committed.
set -euo pipefail
cd "$(dirname "$0")"
bars="videotestsrc num-buffers=10 pattern=smpte ! video/x-raw,width=160,height=90,framerate=10/1"
vp8="vp8enc deadline=1 target-bitrate=64000"
gst-launch-1.0 -q -e $bars ! $vp8 ! webmmux ! filesink location=loop_160x90.webm
gst-launch-1.0 -q -e $bars ! $vp8 ! qtmux ! filesink location=loop_index_at_end.mov
gst-launch-1.0 -q -e videotestsrc num-buffers=1 pattern=black ! video/x-raw,width=8000,height=8000,framerate=1/1 \
  ! vp8enc deadline=1 ! webmmux ! filesink location=huge_8000x8000.webm
