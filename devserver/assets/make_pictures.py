"""Draws the demo's pictures with ImageMagick's convert: product pictures, colour swatches and
order mockups (put into ../demo_data.json), the photo overlays of the leg and the arm and the
guided front step's guide picture."""
import base64
import json
import os
import re
import subprocess

import drawings as d

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "demo_data.json")
BACKGROUND = "#f3f0eb"
BLUE = "#263a5e"
BLACK = "#2b2b2b"
GREY = "#6e6e6e"


def mvg(shapes, width=3):
    out = []
    for path, fill, stroke in shapes:
        dashed = "stroke-dasharray 5 4 " if fill is None and stroke == d.TRIM else ""
        out += ["-fill", fill or "none", "-stroke", stroke or "none", "-strokewidth", str(width),
                "-draw", "%spath '%s'" % (dashed, path)]
    return out


def product(name, view, colour, trim=d.TRIM, photo=False):
    args = ["convert", "-size", "256x256", "xc:" + BACKGROUND, "-fill", d.SHADOW,
            "-draw", "ellipse 128,230 72,8 0,360"] + mvg(d.parts(view, colour, trim))
    if photo:
        # Corners of a camera frame: the cover is made from photos.
        corners = "M 40 20 L 40 44 M 40 20 L 64 20 M 216 20 L 216 44 M 216 20 L 192 20 " \
                  "M 40 236 L 40 212 M 40 236 L 64 236 M 216 236 L 216 212 M 216 236 L 192 236"
        args += ["-fill", "none", "-stroke", d.ORANGE, "-strokewidth", "5", "-draw", "path '%s'" % corners]
    path = os.path.join(HERE, "products", name + ".png")
    subprocess.run(args + ["-strip", path], check=True)
    return path


def mockup(name, view, colour):
    """The ordered cover as drawn for the customer's approval: its outline measured."""
    length = "M 192 98 L 192 202 M 186 98 L 198 98 M 186 202 L 198 202"
    width = "M 84 150 L 172 150"
    args = ["convert", "-size", "256x256", "xc:white", "-fill", d.SHADOW, "-draw", "ellipse 128,230 72,8 0,360"] + \
           mvg(d.parts(view, colour)) + ["-fill", "none", "-stroke", d.ORANGE, "-strokewidth", "3",
                                         "-draw", "path '%s %s'" % (length, width)]
    path = os.path.join(HERE, "products", name + ".png")
    subprocess.run(args + ["-strip", path], check=True)
    return path


def swatch(name, colour):
    path = os.path.join(HERE, "products", name + ".png")
    subprocess.run(["convert", "-size", "16x16", "xc:" + colour, "-strip", path], check=True)
    return path


def outline(path, view, flop=False):
    # 320 x 240, the 256 frame scaled to the height and centred.
    args = ["convert", "-size", "256x256", "xc:none"] + mvg(d.outline(view), 4) + \
           ["-resize", "240x240", "-background", "none", "-gravity", "center", "-extent", "320x240"]
    if flop:
        args.append("-flop")
    subprocess.run(args + ["-strip", os.path.join(HERE, path)], check=True)


def b64(path):
    return base64.b64encode(open(path, "rb").read()).decode()


def put(text, model, record, fields):
    """Sets image fields of one record in the data's text, keeping the rest of it as it is."""
    found = re.compile(r'"id": %d,' % record).search(text, text.index('"%s": {' % model))
    begin = text.rindex("{", 0, found.start())
    depth, quoted, end = 0, False, begin
    for end in range(begin, len(text)):
        c = text[end]
        if quoted:
            quoted = c != '"' or text[end - 1] == "\\"
        elif c == '"':
            quoted = True
        elif c in "{[":
            depth += 1
        elif c in "}]":
            depth -= 1
            if depth == 0:
                break
    body = text[begin:end]
    for field, value in fields.items():
        pair = '"%s": "%s"' % (field, value)
        old = re.search(r'"%s": ("[^"]*"|false)' % field, body)
        body = body.replace(old.group(0), pair) if old else body.replace(found.group(0), found.group(0) + " " + pair + ",", 1)
    return text[:begin] + body + text[end:]


def main():
    os.makedirs(os.path.join(HERE, "products"), exist_ok=True)
    leg_blue = product("leg_cover_blue", d.FRONT, BLUE)
    leg_black = product("leg_cover_black", d.FRONT, BLACK)
    arm = product("arm_cover", d.ARM_FRONT, GREY, d.ORANGE)
    photo_blue = product("leg_cover_photo_blue", d.FRONT, BLUE, photo=True)
    photo_black = product("leg_cover_photo_black", d.FRONT, BLACK, photo=True)
    side = product("leg_cover_side", d.SIDE, BLUE)
    mockup_blue = mockup("leg_cover_mockup_blue", d.FRONT, BLUE)
    swatch_blue = swatch("swatch_blue", "#1e6eb4")
    swatch_black = swatch("swatch_black", "#141414")
    for limb, front, side_view in (("", d.FRONT, d.SIDE), ("arm_", d.ARM_FRONT, d.ARM_SIDE)):
        outline("overlays/%sfront_right.png" % limb, front)
        outline("overlays/%sfront_left.png" % limb, front, flop=True)
        outline("overlays/%sside_right.png" % limb, side_view)
        outline("overlays/%sside_left.png" % limb, side_view, flop=True)
    outline("guides/front_guide.png", d.FRONT)

    text = open(DATA, encoding="utf-8").read()
    pictures = [
        ("product.template", 1, leg_blue), ("product.template", 2, arm), ("product.template", 5, photo_blue),
        ("product.product", 1, leg_blue), ("product.product", 2, leg_blue), ("product.product", 3, leg_black),
        ("product.product", 4, leg_black), ("product.product", 5, arm), ("product.product", 8, photo_blue),
        ("product.product", 9, photo_black),
    ]
    for model, record, path in pictures:
        text = put(text, model, record, {"image_256": b64(path), "image_512": b64(path)})
    # The engraving's variant shows its template's picture.
    engraving = [t for t in json.loads(text)["models"]["product.template"]["records"] if t["id"] == 3][0]
    text = put(text, "product.product", 6, {"image_256": engraving["image_256"], "image_512": engraving["image_512"]})
    # Gallery pictures keep only the original: the server computes the smaller sizes.
    text = put(text, "product.image", 1, {"image_1920": b64(leg_blue)})
    text = put(text, "product.image", 2, {"image_1920": b64(side)})
    text = put(text, "order.process.definition.step", 6,
               {"guide_info_image": b64(os.path.join(HERE, "guides/front_guide.png"))})
    # The mockups of orders S00004 and S00005, both of a blue Leg cover Classic.
    for attachment in (4, 5):
        text = put(text, "ir.attachment", attachment, {"datas": b64(mockup_blue)})
    text = put(text, "ir.attachment", 1, {"datas": b64(swatch_blue)})
    text = put(text, "ir.attachment", 2, {"datas": b64(swatch_black)})
    json.loads(text)
    open(DATA, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main()
