#!/usr/bin/env bash
# Regenerates the devserver's demo assets (committed): product pictures, overlay outlines, a
# two-page guide PDF per process step and a two-second guide video. Needs ImageMagick, python3
# and gst-launch-1.0 with the "good" plugins (only for the video; without them the test video
# of tests/data is taken).
set -euo pipefail
cd "$(dirname "$0")"
# Product pictures (into ../demo_data.json), front and side overlays and the front guide picture:
# a prosthesis with its cover. Detail overlays: a circle on a line, and its mirror.
python3 make_pictures.py
convert -size 320x240 xc:none -stroke '#f0a128' -strokewidth 4 -fill none \
  -draw "circle 160,120 160,40" -draw "line 60,120 260,120" overlays/detail_right.png
convert overlays/detail_right.png -flop overlays/detail_left.png
python3 make_guide_pdf.py guides
if ! command -v gst-launch-1.0 >/dev/null; then
  cp ../../tests/data/loop_160x90.webm video/photo_guide.webm
  exit 0
fi
gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=ball ! video/x-raw,width=160,height=90,framerate=10/1 \
  ! vp8enc deadline=1 target-bitrate=64000 ! webmmux ! filesink location=video/photo_guide.webm
