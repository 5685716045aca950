"""Draws the frames of the guided front step's video into the folder given (frame_NN.png,
320 x 180): a phone comes up in front of the leg prosthesis, frames it inside the outline
and takes the photo. make_assets.sh encodes them."""
import os
import subprocess
import sys

import drawings as d
import make_pictures as pictures

FRAMES = 30
PHONE = "#1d1d1f"


def leg(width):
    """The prosthesis with its cover, `width` pixels square, on a transparent ground."""
    return ["(", "-size", "256x256", "xc:none"] + pictures.mvg(d.parts(d.FRONT, pictures.BLUE)) + \
           ["-resize", "%dx%d" % (width, width), ")"]


def frame(path, n):
    # The phone slides in from the left, then its screen shows the framed prosthesis; a flash ends it.
    slide = min(n, 12) / 12
    x = int(-70 + slide * 110)
    args = ["convert", "-size", "320x180", "xc:" + pictures.BACKGROUND]
    args += leg(150) + ["-geometry", "+160+15", "-composite"]
    args += ["-fill", PHONE, "-stroke", "none", "-draw", "roundrectangle %d,40 %d,150 8,8" % (x, x + 58)]
    args += ["-fill", "#dfe6ee", "-draw", "rectangle %d,48 %d,142" % (x + 5, x + 53)]
    if n >= 12:
        # The phone's screen: the prosthesis inside its orange outline.
        args += leg(80) + ["-geometry", "+%d+55" % (x - 11), "-composite"]
        args += ["-fill", "none", "-stroke", d.ORANGE, "-strokewidth", "2",
                 "-draw", "rectangle %d,52 %d,138" % (x + 9, x + 49)]
        # The view from the lens to the prosthesis.
        args += ["-stroke", d.ORANGE, "-strokewidth", "1", "-draw", "line %d,60 205,20" % (x + 58),
                 "-draw", "line %d,130 205,165" % (x + 58)]
    if n >= 22:
        flash = max(0, 100 - (n - 22) * 20)
        args += ["-geometry", "+0+0", "(", "+clone", "-fill", "white", "-colorize", "100", "-channel", "A", "-evaluate", "set",
                 "%d%%" % flash, "+channel", ")", "-composite"]
    # One pixel format for every frame: the encoder takes no change of format mid-stream.
    subprocess.run(args + ["-alpha", "off", "-strip", "PNG24:" + path], check=True)


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    for n in range(FRAMES):
        frame(os.path.join(sys.argv[1], "frame_%02d.png" % n), n)
