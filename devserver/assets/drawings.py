"""Line drawings of a prosthesis with its cover, shared by the pictures and the guide PDFs.

Each shape is a list of (path, fill, stroke) in a 256 x 256 frame, y pointing down. A path
holds M, L, Q and C commands with absolute coordinates, closed by Z.
"""

SOCKET = "#b9b4ac"
FOOT = "#e4d3c0"
SHADOW = "#d6d1ca"
TRIM = "#e0cfa6"
ORANGE = "#f0a128"

# The parts, by view. Front: the cover's calf is even on both sides and the foot is short
# and wide; side: the calf bulges behind and the foot reaches forward.
FRONT = {
    "socket": "M 92 30 L 164 30 Q 162 92 128 100 Q 94 92 92 30 Z",
    "rim": "M 88 24 L 168 24 L 168 36 L 88 36 Z",
    "cover": "M 100 98 C 90 130 96 164 112 202 L 144 202 C 160 164 166 130 156 98 Z",
    "trim": "M 100 98 L 156 98 L 155 108 L 101 108 Z",
    "seam": "M 128 110 L 128 198",
    "foot": "M 106 200 L 150 200 Q 168 210 162 222 L 94 222 Q 88 210 106 200 Z",
}
SIDE = {
    "socket": "M 104 30 L 160 30 Q 158 92 134 100 Q 108 92 104 30 Z",
    "rim": "M 100 24 L 164 24 L 164 36 L 100 36 Z",
    "cover": "M 112 98 C 88 128 96 166 120 202 L 144 202 C 148 166 152 130 152 98 Z",
    "trim": "M 112 98 L 152 98 L 152 108 L 108 108 Z",
    "seam": "M 146 110 L 144 198",
    "foot": "M 118 200 L 146 200 Q 156 210 196 214 Q 206 222 196 224 L 112 224 Q 106 212 118 200 Z",
}
ARM = {
    "socket": "M 96 22 L 160 22 Q 158 78 128 86 Q 98 78 96 22 Z",
    "rim": "M 92 16 L 164 16 L 164 28 L 92 28 Z",
    "cover": "M 102 84 C 96 120 104 156 112 182 L 144 182 C 152 156 160 120 154 84 Z",
    "trim": "M 102 84 L 154 84 L 153 94 L 103 94 Z",
    "seam": "M 128 96 L 128 178",
    "foot": "M 112 180 L 144 180 Q 150 204 140 226 L 116 226 Q 106 204 112 180 Z",
}


def parts(view, colour, trim=TRIM):
    """The filled parts of a view in drawing order: (path, fill, stroke)."""
    return [
        (view["socket"], SOCKET, None),
        (view["rim"], SOCKET, None),
        (view["cover"], colour, None),
        (view["trim"], trim, None),
        (view["seam"], None, trim),
        (view["foot"], FOOT, None),
    ]


def outline(view):
    """The outline of a view, as one stroke per part (no fill)."""
    return [(view[name], None, ORANGE) for name in ("socket", "cover", "foot")]


def tokens(path):
    out = []
    for token in path.split():
        out.append(token if token.isalpha() else float(token))
    return out


def pdf_path(path, x, y, scale):
    """PDF path operators for a path drawn at (x, y) from the top-left of a page box, with
    y growing upward in PDF space: y is the box's top edge."""
    items = tokens(path)
    ops = []
    i = 0
    last = (0.0, 0.0)

    def at(px, py):
        return "%.1f %.1f" % (x + px * scale, y - py * scale)

    while i < len(items):
        command = items[i]
        i += 1
        if command == "M":
            last = (items[i], items[i + 1])
            ops.append(at(*last) + " m")
            i += 2
        elif command == "L":
            last = (items[i], items[i + 1])
            ops.append(at(*last) + " l")
            i += 2
        elif command == "Q":
            qx, qy, ex, ey = items[i:i + 4]
            c1 = (last[0] + 2 / 3 * (qx - last[0]), last[1] + 2 / 3 * (qy - last[1]))
            c2 = (ex + 2 / 3 * (qx - ex), ey + 2 / 3 * (qy - ey))
            ops.append("%s %s %s c" % (at(*c1), at(*c2), at(ex, ey)))
            last = (ex, ey)
            i += 4
        elif command == "C":
            ops.append("%s %s %s c" % (at(*items[i:i + 2]), at(*items[i + 2:i + 4]), at(*items[i + 4:i + 6])))
            last = (items[i + 4], items[i + 5])
            i += 6
        elif command == "Z":
            ops.append("h")
    return " ".join(ops)
