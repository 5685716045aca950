"""Writes the guide PDF of each demo process step (A4, two pages: large Helvetica text and a
drawing of the leg or arm prosthesis with its cover) into the folder given."""
import os
import sys
import textwrap

import drawings as d

BLUE = "#263a5e"
KNEE = "M 92 100 C 92 70 164 70 164 100 C 164 130 92 130 92 100 Z"
CALF = "M 84 140 L 172 140"
LENGTH = "M 186 104 L 186 200 M 180 104 L 192 104 M 180 200 L 192 200"
FOREARM = "M 90 130 L 166 130"
ARM_LENGTH = "M 172 102 L 172 186 M 166 102 L 178 102 M 166 186 L 178 186"

# file: pages of (title, lines, view, extra orange strokes)
GUIDES = {
    "front_view.pdf": [
        ("Front view", ["Stand the prosthesis with its cover against a plain wall.",
                        "Stand two metres away, the camera at knee height.",
                        "Keep the whole prosthesis inside the outline."], d.FRONT, []),
        ("Before you send", ["The socket, the cover and the foot are all in the photo.",
                             "Daylight, no flash, no shadows on the cover."], d.FRONT, []),
    ],
    "side_view.pdf": [
        ("Side view", ["Turn the prosthesis so its outer side faces you.",
                       "The toes point to the side of the photo.",
                       "Keep the whole prosthesis in the frame, knee to foot."], d.SIDE, []),
        ("Before you send", ["The calf and the heel are not cut off.",
                             "Daylight, no flash, no shadows on the cover."], d.SIDE, []),
    ],
    "detail_guide.pdf": [
        ("Details", ["Fill the frame with the part: the knee, the socket edge or the ankle.",
                     "Hold the camera 30 cm away."], d.FRONT, [KNEE]),
        ("Before you send", ["The seams and the edges are sharp.",
                             "Use daylight, no flash."], d.FRONT, [KNEE]),
    ],
    "measurement_files.pdf": [
        ("Measurement files", ["Send a 3D scan of the prosthesis as STL or OBJ.",
                               "Or send a drawing with its measurements as PDF."], d.SIDE, []),
        ("Before you send", ["The scan shows the whole prosthesis, socket to foot.",
                             "The drawing gives every measurement in cm."], d.SIDE, []),
    ],
    "reference_sheet.pdf": [
        ("Reference sheet", ["Measure the calf circumference at its widest part.",
                             "Measure the cover length from below the knee to the foot.",
                             "Write both on the sheet in cm."], d.FRONT, [CALF, LENGTH]),
        ("Before you send", ["The sheet is signed and dated.", "Scan it as one PDF file."], d.FRONT,
         [CALF, LENGTH]),
    ],
    "photo_guide.pdf": [
        ("Prosthesis from the front", ["Stand the prosthesis with its cover against a plain wall, in daylight.",
                                       "Stand two metres away, the camera at knee height.",
                                       "Keep the whole prosthesis inside the outline."], d.FRONT, []),
        ("Before you send", ["The socket, the cover and the foot are all in the photo.",
                             "No flash, no shadows on the cover."], d.FRONT, []),
    ],
    "arm_front_view.pdf": [
        ("Front view", ["Hang the arm prosthesis with its cover against a plain wall, the hand down.",
                        "Stand two metres away, the camera at elbow height.",
                        "Keep the whole prosthesis inside the outline."], d.ARM_FRONT, []),
        ("Before you send", ["The socket, the elbow, the cover and the hand are all in the photo.",
                             "Daylight, no flash, no shadows on the cover."], d.ARM_FRONT, []),
    ],
    "arm_side_view.pdf": [
        ("Side view", ["Turn the prosthesis so its outer side faces you.",
                       "The thumb points to the side of the photo.",
                       "Keep the whole prosthesis in the frame, socket to hand."], d.ARM_SIDE, []),
        ("Before you send", ["The elbow and the hand are not cut off.",
                             "Daylight, no flash, no shadows on the cover."], d.ARM_SIDE, []),
    ],
    "arm_detail_guide.pdf": [
        ("Details", ["Fill the frame with the part: the elbow, the socket edge or the hand.",
                     "Hold the camera 30 cm away."], d.ARM_FRONT, [d.ELBOW]),
        ("Before you send", ["The seams and the edges are sharp; the wrist shows its fingers.",
                             "Use daylight, no flash."], d.ARM_FRONT, [d.WRIST]),
    ],
    "arm_measurement_files.pdf": [
        ("Measurement files", ["Send a 3D scan of the prosthesis as STL or OBJ.",
                               "Or send a drawing with its measurements as PDF."], d.ARM_SIDE, []),
        ("Before you send", ["The scan shows the whole prosthesis, socket to hand.",
                             "The drawing gives every measurement in cm."], d.ARM_SIDE, []),
    ],
    "arm_reference_sheet.pdf": [
        ("Reference sheet", ["Measure the forearm circumference at its widest part.",
                             "Measure the cover length from below the elbow to the wrist.",
                             "Write both on the sheet in cm."], d.ARM_FRONT, [FOREARM, ARM_LENGTH]),
        ("Before you send", ["The sheet is signed and dated.", "Scan it as one PDF file."], d.ARM_FRONT,
         [FOREARM, ARM_LENGTH]),
    ],
}


def rgb(colour):
    return " ".join("%.3f" % (int(colour[i:i + 2], 16) / 255) for i in (1, 3, 5))


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def page(title, lines, view, extras):
    scale, left, top = 1.5, (595 - 256 * 1.5) / 2, 700
    ops = []
    for path, fill, stroke in d.parts(view, BLUE):
        shape = d.pdf_path(path, left, top, scale)
        if fill:
            ops.append("%s rg %s f" % (rgb(fill), shape))
        else:
            ops.append("%s RG 3 w [6 5] 0 d %s S [] 0 d" % (rgb(stroke), shape))
    for path in extras:
        ops.append("%s RG 4 w %s S" % (rgb(d.ORANGE), d.pdf_path(path, left, top, scale)))
    ops.append("0.1 0.1 0.1 rg BT /F1 34 Tf 60 770 Td (%s) Tj ET" % escape(title))
    y = 290
    for number, line in enumerate(lines, 1):
        for part, text in enumerate(textwrap.wrap(line, 40)):
            prefix = "%d. " % number if part == 0 else "    "
            ops.append("BT /F1 22 Tf 60 %d Td (%s) Tj ET" % (y, escape(prefix + text)))
            y -= 32
        y -= 10
    return "\n".join(ops)


def write(path, pages):
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for content in pages:
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                       "/Contents %d 0 R >>" % len(objects))
        kids.append("%d 0 R" % len(objects))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (number, body)).encode("latin-1")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
    for offset in offsets:
        out += ("%010d 00000 n \n" % offset).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode()
    open(path, "wb").write(out)


if __name__ == "__main__":
    for name, pages in GUIDES.items():
        write(os.path.join(sys.argv[1], name), [page(*p) for p in pages])
