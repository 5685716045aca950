#!/usr/bin/env bash
# Regenerates the devserver's guide assets (committed): overlay outlines, a two-page guide
# PDF and a two-second guide video. Needs ImageMagick, python3 and gst-launch-1.0 with the
# "good" plugins (only for the video; without them the test video of tests/data is taken).
set -euo pipefail
cd "$(dirname "$0")"
# Overlays: a chair outline seen from one side, and its mirror for the other side.
outline() {
  convert -size 320x240 xc:none -stroke '#f0a128' -strokewidth 4 -fill none \
    -draw "rectangle 90,40 150,150" -draw "line 90,150 230,150" -draw "line 100,150 100,215" \
    -draw "line 220,150 220,215" -draw "line 150,150 150,215" "$@"
}
outline overlays/front_right.png
outline -flop overlays/front_left.png
convert -size 320x240 xc:none -stroke '#f0a128' -strokewidth 4 -fill none \
  -draw "circle 160,120 160,40" -draw "line 60,120 260,120" overlays/detail_right.png
convert overlays/detail_right.png -flop overlays/detail_left.png
python3 make_guide_pdf.py guides/photo_guide.pdf
if ! command -v gst-launch-1.0 >/dev/null; then
  cp ../../tests/data/loop_160x90.webm video/photo_guide.webm
  exit 0
fi
gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=ball ! video/x-raw,width=160,height=90,framerate=10/1 \
  ! vp8enc deadline=1 target-bitrate=64000 ! webmmux ! filesink location=video/photo_guide.webm
