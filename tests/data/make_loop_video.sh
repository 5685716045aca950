#!/usr/bin/env bash
# Regenerates the test videos: one second of test bars, 10 frames, VP8.
#   loop_160x90.webm        in WebM
#   loop_index_at_end.mov   in QuickTime with its index (moov) after the frames, as a
#                           recorder writes it unless told otherwise
# Needs gst-launch-1.0 (gstreamer1.0-tools) and the "good" plugins; the files are committed.
set -euo pipefail
cd "$(dirname "$0")"
bars="videotestsrc num-buffers=10 pattern=smpte ! video/x-raw,width=160,height=90,framerate=10/1"
vp8="vp8enc deadline=1 target-bitrate=64000"
gst-launch-1.0 -q -e $bars ! $vp8 ! webmmux ! filesink location=loop_160x90.webm
gst-launch-1.0 -q -e $bars ! $vp8 ! qtmux ! filesink location=loop_index_at_end.mov
