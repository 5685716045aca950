"""Line drawings of a leg or an arm prosthesis with its cover, shared by the pictures and the guide PDFs.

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
# An arm prosthesis hanging straight: the socket on the upper arm, the elbow joint, the forearm
# under its cover and the hand. Front: the palm faces you, the thumb to the side; side: the
# hand is narrow and the thumb points forward.
ARM_FRONT = {
    "socket": "M 100 16 L 156 16 Q 154 70 128 78 Q 102 70 100 16 Z",
    "rim": "M 96 10 L 160 10 L 160 22 L 96 22 Z",
    "joint": "M 112 90 C 112 70 144 70 144 90 C 144 110 112 110 112 90 Z",
    "cover": "M 106 102 C 102 134 110 164 116 186 L 140 186 C 146 164 154 134 150 102 Z",
    "trim": "M 106 102 L 150 102 L 149 111 L 107 111 Z",
    "seam": "M 128 114 L 128 182",
    "hand": "M 114 184 L 142 184 Q 147 198 145 212 L 111 212 Q 109 198 114 184 Z "
            "M 111 210 L 118 210 L 118 232 Q 114.5 238 111 232 Z "
            "M 120 210 L 127 210 L 127 240 Q 123.5 246 120 240 Z "
            "M 129 210 L 136 210 L 136 238 Q 132.5 244 129 238 Z "
            "M 138 210 L 145 210 L 145 228 Q 141.5 234 138 228 Z "
            "M 114 190 Q 100 196 98 212 Q 102 217 106 212 Q 108 203 115 200 Z",
}
ARM_SIDE = {
    "socket": "M 106 16 L 152 16 Q 150 70 130 78 Q 108 70 106 16 Z",
    "rim": "M 102 10 L 156 10 L 156 22 L 102 22 Z",
    "joint": "M 114 90 C 114 72 144 72 144 90 C 144 108 114 108 114 90 Z",
    "cover": "M 110 102 C 104 134 112 164 118 186 L 138 186 C 144 164 152 134 148 102 Z",
    "trim": "M 110 102 L 148 102 L 147 111 L 111 111 Z",
    "seam": "M 144 114 L 136 182",
    "hand": "M 118 184 L 138 184 Q 143 204 139 222 L 136 240 Q 128 247 121 239 L 117 222 Q 113 204 118 184 Z "
            "M 136 194 Q 152 200 154 216 Q 150 221 145 215 Q 142 207 134 205 Z",
}
ARM = ARM_FRONT
# Close-ups: the elbow joint and the wrist with the hand, drawn with the arm.
ELBOW = "M 100 90 C 100 56 156 56 156 90 C 156 124 100 124 100 90 Z"
WRIST = "M 96 200 C 96 160 160 160 160 200 C 160 240 96 240 96 200 Z"


def end(view):
    """The part at the limb's far end: the foot of a leg, the hand of an arm."""
    return "hand" if "hand" in view else "foot"


def parts(view, colour, trim=TRIM):
    """The filled parts of a view in drawing order: (path, fill, stroke)."""
    out = [(view["socket"], SOCKET, None), (view["rim"], SOCKET, None)]
    if "joint" in view:
        out.append((view["joint"], SOCKET, None))
    return out + [
        (view["cover"], colour, None),
        (view["trim"], trim, None),
        (view["seam"], None, trim),
        (view[end(view)], FOOT, None),
    ]


def outline(view):
    """The outline of a view, as one stroke per part (no fill)."""
    names = ["socket"] + (["joint"] if "joint" in view else []) + ["cover", end(view)]
    return [(view[name], None, ORANGE) for name in names]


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
