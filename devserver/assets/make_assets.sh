#!/usr/bin/env bash
# Regenerates the devserver's demo assets (committed): product pictures, overlay outlines, a
# two-page guide PDF per process step and a three-second guide video. Needs ImageMagick, python3
# and gst-launch-1.0 with the "good" plugins (Debian's gstreamer1.0-plugins-good, for the video).
set -euo pipefail
cd "$(dirname "$0")"
# Product pictures, swatches and mockups (into ../demo_data.json), front and side overlays of the
# leg and the arm and the front guide picture: a prosthesis with its cover. Detail overlays: a
# circle on a line, and its mirror.
python3 make_pictures.py
convert -size 320x240 xc:none -stroke '#f0a128' -strokewidth 4 -fill none \
  -draw "circle 160,120 160,40" -draw "line 60,120 260,120" overlays/detail_right.png
convert overlays/detail_right.png -flop overlays/detail_left.png
python3 make_guide_pdf.py guides
# The guided front step's video: a phone framing the prosthesis from the front and taking the photo.
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
python3 make_guide_video.py "$frames"
gst-launch-1.0 -q multifilesrc location="$frames/frame_%02d.png" index=0 caps=image/png,framerate=10/1 \
  ! pngdec ! videoconvert ! video/x-raw,format=I420 ! vp8enc deadline=1 target-bitrate=200000 keyframe-max-dist=10 ! webmmux \
  ! filesink location=video/photo_guide.webm
