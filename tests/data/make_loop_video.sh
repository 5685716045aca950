#!/usr/bin/env bash
# Regenerates loop_160x90.webm: one second of test bars, 10 frames, VP8 in WebM.
# Needs gst-launch-1.0 (gstreamer1.0-tools) and the "good" plugins; the file is committed.
set -euo pipefail
cd "$(dirname "$0")"
gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=smpte ! video/x-raw,width=160,height=90,framerate=10/1 \
  ! vp8enc deadline=1 target-bitrate=64000 ! webmmux ! filesink location=loop_160x90.webm
