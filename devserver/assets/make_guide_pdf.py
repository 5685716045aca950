"""Writes a small two-page PDF guide (Helvetica text, A4) to the path given."""
import sys

pages = [
    ["Photo guide", "1. Place the chair against a plain wall.", "2. Stand two metres away.",
     "3. Keep the whole chair inside the outline."],
    ["Details", "1. Fill the frame with the part.", "2. Use daylight, no flash."],
]
objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for lines in pages:
    text = "BT /F1 28 Tf 60 760 Td (%s) Tj /F1 16 Tf" % lines[0]
    for line in lines[1:]:
        text += " 0 -40 Td (%s) Tj" % line
    text += " ET"
    objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
    content = len(objects)
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents %d 0 R >>" % content)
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
open(sys.argv[1], "wb").write(out)
