#!/usr/bin/python3
"""Draws every picture of Zentrivo's skin into this directory.

The pictures carry no words in a language: the program draws the captions of tabs and buttons
and the subtitle of the top band over them, in the language it speaks.

Run it with Debian's python3 and python3-pil (fonts-liberation gives the lettering):
  /usr/bin/python3 Zentrivo/res/make_artwork.py
The outputs are committed; run it again after changing a picture here.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
SCALE = 4  # shapes are drawn four times larger and scaled down, for smooth edges

LATIN_BOLD = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"
LATIN_REGULAR = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"

# The palette of the skin.
NAVY = (22, 64, 122)
BLUE = (46, 110, 189)
SKY = (93, 143, 202)
PALE = (232, 240, 250)
PAGE = (249, 251, 252)
LINE = (185, 201, 222)
INK = (43, 62, 92)
WHITE = (255, 255, 255)


def font(path, size, index=0):
    return ImageFont.truetype(path, size, index=index)


def latin(size, bold=True):
    return font(LATIN_BOLD if bold else LATIN_REGULAR, size)


def save(image, name):
    path = os.path.join(HERE, name)
    image.save(path, optimize=True)
    print(name, image.size)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGB", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        draw.line([(0, y), (width, y)], fill=mix(top, bottom, y / max(1, height - 1)))
    return image


def big_canvas(size, fill=(0, 0, 0, 0)):
    return Image.new("RGBA", (size[0] * SCALE, size[1] * SCALE), fill)


def shrink(image, size):
    return image.resize(size, Image.LANCZOS)


def scaled(box):
    return [v * SCALE for v in box]


def centred_text(draw, box, text, typeface, fill):
    left, top, right, bottom = box
    x0, y0, x1, y1 = draw.textbbox((0, 0), text, font=typeface)
    x = left + (right - left - (x1 - x0)) / 2 - x0
    y = top + (bottom - top - (y1 - y0)) / 2 - y0
    draw.text((x, y), text, font=typeface, fill=fill)


# ---- glyphs (drawn on a 4x canvas, coordinates in final pixels) ----

def glyph_status(draw, cx, cy, colour):
    # A powerline adapter: a rounded box with a status light and two prongs.
    draw.rounded_rectangle(scaled([cx - 10, cy - 12, cx + 10, cy + 10]), radius=4 * SCALE,
                           outline=colour, width=2 * SCALE)
    draw.ellipse(scaled([cx - 3, cy - 6, cx + 3, cy]), fill=colour)
    draw.line(scaled([cx - 4, cy + 4, cx + 4, cy + 4]), fill=colour, width=2 * SCALE)
    for dx in (-5, 5):
        draw.line(scaled([cx + dx, cy + 10, cx + dx, cy + 15]), fill=colour, width=2 * SCALE)


def glyph_network(draw, cx, cy, colour):
    # Three adapters joined by the power line.
    nodes = [(cx, cy - 9), (cx - 11, cy + 8), (cx + 11, cy + 8)]
    for a in range(3):
        for b in range(a + 1, 3):
            draw.line(scaled([*nodes[a], *nodes[b]]), fill=colour, width=2 * SCALE)
    for x, y in nodes:
        draw.ellipse(scaled([x - 5, y - 5, x + 5, y + 5]), fill=colour)
        draw.ellipse(scaled([x - 2, y - 2, x + 2, y + 2]), fill=WHITE)


def glyph_advanced(draw, cx, cy, colour):
    # Priority sliders.
    for i, knob in enumerate((-5, 6, -1)):
        y = cy - 9 + i * 9
        draw.line(scaled([cx - 12, y, cx + 12, y]), fill=colour, width=2 * SCALE)
        draw.ellipse(scaled([cx + knob - 4, y - 4, cx + knob + 4, y + 4]), fill=colour)


def glyph_system(draw, cx, cy, colour):
    # A gear.
    import math
    points = []
    for i in range(16):
        angle = math.pi * 2 * i / 16
        radius = 13 if i % 2 == 0 else 9.5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    draw.polygon([v * SCALE for p in points for v in p], fill=colour)
    draw.ellipse(scaled([cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5]), fill=WHITE)


# ---- main window ----

def make_bands():
    top = vertical_gradient((665, 56), (35, 86, 156), NAVY)
    canvas = big_canvas((665, 56))
    draw = ImageDraw.Draw(canvas)
    # Logo: three arcs of a signal over a dot.
    for i, r in enumerate((6, 11, 16)):
        draw.arc(scaled([28 - r, 34 - r, 28 + r, 34 + r]), start=220, end=320,
                 fill=(255, 255, 255, 255 - i * 50), width=3 * SCALE)
    draw.ellipse(scaled([25, 31, 31, 37]), fill=WHITE)
    top = Image.alpha_composite(top.convert("RGBA"), shrink(canvas, (665, 56)))
    draw = ImageDraw.Draw(top)
    draw.text((52, 12), "Zentrivo", font=latin(24), fill=WHITE)
    save(top.convert("RGB"), "band_top.png")

    tab = vertical_gradient((665, 69), (222, 234, 248), (201, 219, 241))
    draw = ImageDraw.Draw(tab)
    draw.line([(0, 0), (665, 0)], fill=(120, 160, 212))
    draw.line([(0, 68), (665, 68)], fill=LINE)
    save(tab, "band_tab.png")

    page = Image.new("RGB", (665, 358), PAGE)
    draw = ImageDraw.Draw(page)
    draw.rectangle([0, 0, 664, 357], outline=LINE)
    draw.line([(1, 0), (663, 0)], fill=WHITE)
    # The margin under the pages (they end 346 pixels down the band) carries the version, which
    # the program writes there from its build: no version in the picture.
    save(page, "band_page.png")


def make_tabs():
    # The caption goes under the glyph, from 43 to 64 pixels down (the program draws it).
    tabs = {
        "status": glyph_status,
        "network": glyph_network,
        "advanced": glyph_advanced,
        "system": glyph_system,
    }
    size = (105, 68)
    for name, glyph in tabs.items():
        for state in ("normal", "hover", "pressed"):
            canvas = big_canvas(size)
            draw = ImageDraw.Draw(canvas)
            colour = INK
            if state == "hover":
                draw.rounded_rectangle(scaled([3, 3, 102, 66]), radius=6 * SCALE,
                                       fill=(255, 255, 255, 120), outline=(255, 255, 255, 200),
                                       width=SCALE)
                colour = BLUE
            elif state == "pressed":
                draw.rounded_rectangle(scaled([2, 2, 103, 75]), radius=7 * SCALE, fill=PAGE + (255,),
                                       outline=LINE + (255,), width=SCALE)
                draw.rectangle(scaled([4, 2, 101, 4]), fill=BLUE + (255,))
                colour = BLUE
            glyph(draw, 52.5, 24, colour + (255,))
            save(shrink(canvas, size), f"tab_{name}_{state}.png")


def make_window_buttons():
    size = (33, 16)
    for name in ("min", "close"):
        for state, backdrop in (("normal", None), ("hover", (255, 255, 255, 60)),
                                ("pressed", (0, 0, 0, 70))):
            canvas = big_canvas(size)
            draw = ImageDraw.Draw(canvas)
            if backdrop:
                fill = (214, 64, 64, 230) if name == "close" and state != "normal" else backdrop
                draw.rounded_rectangle(scaled([3, 0, 30, 16]), radius=3 * SCALE, fill=fill)
            if name == "min":
                draw.line(scaled([11, 10, 22, 10]), fill=WHITE, width=2 * SCALE)
            else:
                draw.line(scaled([12, 3, 21, 12]), fill=WHITE, width=2 * SCALE)
                draw.line(scaled([21, 3, 12, 12]), fill=WHITE, width=2 * SCALE)
            save(shrink(canvas, size), f"button_{name}_{state}.png")


def make_icons():
    for px in (16, 32, 48):
        size = (px, px)
        canvas = big_canvas(size)
        draw = ImageDraw.Draw(canvas)
        s = px / 32
        draw.rounded_rectangle(scaled([1 * s, 1 * s, 31 * s, 31 * s]), radius=7 * s * SCALE,
                               fill=BLUE + (255,))
        for i, r in enumerate((6, 11)):
            draw.arc(scaled([16 * s - r * s, 21 * s - r * s, 16 * s + r * s, 21 * s + r * s]),
                     start=215, end=325, fill=WHITE, width=max(1, int(2.5 * s * SCALE)))
        draw.ellipse(scaled([13 * s, 18 * s, 19 * s, 24 * s]), fill=WHITE)
        save(shrink(canvas, size), f"icon_{px}.png")


def make_hand_pointer():
    # A pointing hand whose fingertip is the hot spot at (5, 0).
    size = (32, 32)
    outline = [(5, 0), (7, 1), (8, 3), (8, 11), (10, 10), (12, 11), (13, 12), (15, 11),
               (17, 12), (18, 13), (20, 13), (22, 15), (22, 22), (20, 27), (19, 30), (8, 30),
               (7, 27), (1, 19), (1, 16), (3, 15), (5, 17), (2, 3), (3, 1)]
    canvas = big_canvas(size)
    draw = ImageDraw.Draw(canvas)
    draw.polygon([v * SCALE for p in outline for v in p], fill=WHITE + (255,),
                 outline=(0, 0, 0, 255))
    draw.line([v * SCALE for p in outline + [outline[0]] for v in p], fill=(0, 0, 0, 255),
              width=int(1.2 * SCALE), joint="curve")
    for x in (11, 14, 17):
        draw.line(scaled([x, 15, x, 20]), fill=(0, 0, 0, 255), width=SCALE)
    save(shrink(canvas, size), "hand_pointer.png")


# ---- dialogs ----

def make_dialog_background(size, name):
    width, height = size
    image = Image.new("RGB", size, WHITE)
    title = vertical_gradient((width, 32), (35, 86, 156), NAVY)
    image.paste(title, (0, 0))
    draw = ImageDraw.Draw(image)
    draw.text((12, 7), "Zentrivo", font=latin(15), fill=WHITE)
    draw.rectangle([0, 0, width - 1, height - 1], outline=(70, 110, 165))
    draw.line([(1, height - 2), (width - 2, height - 2)], fill=PALE)
    save(image, name)


def make_text_buttons():
    primary = ((74, 140, 221), (38, 98, 176), WHITE)
    plain = ((246, 247, 249), (214, 219, 226), INK)
    # Faces without captions: the program draws them (white on primary, ink on plain faces).
    sets = {
        "confirm": ((87, 21),) + primary,
        "cancel": ((87, 21),) + plain,
        "save": ((87, 21),) + primary,
        "refresh": ((87, 21),) + plain,
        "add": ((87, 21),) + primary,
        "apply": ((87, 21),) + primary,
        "modify": ((63, 21),) + plain,
    }
    for name, (size, top, bottom, ink) in sets.items():
        width, height = size
        for state in ("normal", "hover", "pressed"):
            t, b = top, bottom
            if state == "hover":
                t, b = mix(top, WHITE, 0.25), mix(bottom, WHITE, 0.2)
            elif state == "pressed":
                t, b = mix(bottom, (0, 0, 0), 0.1), mix(top, (0, 0, 0), 0.05)
            face = vertical_gradient(size, t, b).convert("RGBA")
            mask = big_canvas(size)
            ImageDraw.Draw(mask).rounded_rectangle(scaled([0, 0, width, height]),
                                                   radius=4 * SCALE, fill=(255, 255, 255, 255))
            image = Image.new("RGBA", size, (0, 0, 0, 0))
            image.paste(face, (0, 0), shrink(mask, size))
            border = big_canvas(size)
            ImageDraw.Draw(border).rounded_rectangle(scaled([0.5, 0.5, width - 0.5,
                                                             height - 0.5]),
                                                     radius=4 * SCALE,
                                                     outline=mix(bottom, (0, 0, 0), 0.2) + (255,),
                                                     width=SCALE)
            image = Image.alpha_composite(image, shrink(border, size))
            save(image, f"button_{name}_{state}.png")


# ---- device pages ----

def make_page_backgrounds():
    # The Network page: a framed list area under the column headers.
    page = Image.new("RGB", (645, 348), PAGE)
    draw = ImageDraw.Draw(page)
    draw.line([(10, 42), (634, 42)], fill=LINE)
    draw.rectangle([8, 45, 642, 312], fill=WHITE, outline=LINE)
    draw.rectangle([9, 46, 641, 70], fill=PALE)
    draw.line([(9, 70), (641, 70)], fill=LINE)
    save(page, "page_network.png")

    # The Status page: a card behind the local device's fields.
    page = Image.new("RGB", (645, 346), PAGE)
    draw = ImageDraw.Draw(page)
    draw.line([(10, 48), (634, 48)], fill=LINE)
    draw.rounded_rectangle([80, 68, 620, 318], radius=8, fill=WHITE, outline=LINE)
    for y in (115, 155, 195, 235):
        draw.line([(96, y), (604, y)], fill=(236, 241, 247))
    save(page, "page_status.png")


def make_panels():
    size = (611, 34)
    for state, top, bottom in (("normal", WHITE, (243, 247, 252)),
                               ("hover", (226, 238, 252), (206, 224, 247))):
        image = vertical_gradient(size, top, bottom)
        draw = ImageDraw.Draw(image)
        draw.line([(0, 33), (610, 33)], fill=LINE)
        if state == "hover":
            draw.rectangle([0, 0, 2, 33], fill=BLUE)
        save(image, f"panel_{state}.png")


def make_badges():
    # One rounded badge per device class; the faster classes are drawn in deeper colours.
    colours = {"200": (120, 144, 156), "500": (67, 160, 71), "600": (0, 137, 123),
               "1000": (30, 136, 229), "1200": (94, 53, 177), "1800": (216, 67, 21)}
    size = (24, 24)
    for label, colour in colours.items():
        canvas = big_canvas(size)
        draw = ImageDraw.Draw(canvas)
        draw.rounded_rectangle(scaled([0.5, 0.5, 23.5, 23.5]), radius=5 * SCALE,
                               fill=colour + (255,))
        image = shrink(canvas, size)
        typeface = latin(11 if len(label) == 3 else 9)
        centred_text(ImageDraw.Draw(image), (0, 0, 24, 24), label, typeface, WHITE + (255,))
        save(image, f"badge_{label}.png")


def make_notice_pictures():
    size = (45, 40)
    canvas = big_canvas(size)
    draw = ImageDraw.Draw(canvas)
    draw.polygon(scaled([22.5, 2, 43, 38, 2, 38]), fill=(58, 58, 64, 255))
    draw.line(scaled([16, 18, 29, 32]), fill=(226, 42, 42, 255), width=4 * SCALE)
    draw.line(scaled([29, 18, 16, 32]), fill=(226, 42, 42, 255), width=4 * SCALE)
    save(shrink(canvas, size), "notice_error.png")

    canvas = big_canvas(size)
    draw = ImageDraw.Draw(canvas)
    draw.rounded_rectangle(scaled([3, 4, 42, 30]), radius=9 * SCALE, fill=BLUE + (255,))
    draw.polygon(scaled([11, 27, 22, 28, 9, 37]), fill=BLUE + (255,))
    for x in (13, 22.5, 32):
        draw.ellipse(scaled([x - 3, 14, x + 3, 20]), fill=WHITE + (255,))
    save(shrink(canvas, size), "notice_info.png")


def make_wait_animation():
    # 30 frames of 80 ms, each filling one thirtieth more of the bar. The writer keeps only the
    # part of a frame that changed, so disposal 1 (keep) is what builds the bar up.
    width, height, count = 300, 14, 30
    frames = []
    for i in range(count):
        frame = Image.new("RGB", (width, height), PAGE)
        draw = ImageDraw.Draw(frame)
        draw.rounded_rectangle([0, 1, width - 1, height - 2], radius=5, fill=(228, 234, 242),
                               outline=LINE)
        filled = (i + 1) * width // count
        if filled > 4:
            bar = vertical_gradient((filled - 2, height - 4), (120, 176, 236), BLUE)
            mask = Image.new("L", bar.size, 0)
            ImageDraw.Draw(mask).rounded_rectangle([0, 0, bar.size[0] - 1, bar.size[1] - 1],
                                                   radius=4, fill=255)
            frame.paste(bar, (1, 2), mask)
            stripes = ImageDraw.Draw(frame)
            for x in range(8, filled - 4, 12):
                stripes.line([(x, 3), (x - 4, height - 4)], fill=(140, 190, 240))
        frames.append(frame.quantize(colors=64, method=Image.MEDIANCUT, dither=Image.NONE))
    frames[0].save(os.path.join(HERE, "wait.gif"), save_all=True, append_images=frames[1:],
                   duration=80, disposal=1, loop=0, optimize=False)
    print("wait.gif", (width, height), count, "frames")


# ---- settings pages ----

def settings_button(size, top, bottom, ink, state, glyph=None):
    # A rounded face like the text buttons, optionally with a small glyph where the caption
    # (drawn by the program, right of the glyph) begins.
    width, height = size
    if state == "hover":
        top, bottom = mix(top, WHITE, 0.25), mix(bottom, WHITE, 0.2)
    elif state == "pressed":
        top, bottom = mix(bottom, (0, 0, 0), 0.1), mix(top, (0, 0, 0), 0.05)
    face = vertical_gradient(size, top, bottom).convert("RGBA")
    mask = big_canvas(size)
    ImageDraw.Draw(mask).rounded_rectangle(scaled([0, 0, width, height]), radius=4 * SCALE,
                                           fill=(255, 255, 255, 255))
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    image.paste(face, (0, 0), shrink(mask, size))
    draw = ImageDraw.Draw(image)
    if glyph:
        glyph(draw, 14, height / 2, ink + (255,))
    return image


def glyph_arrow_up(draw, cx, cy, colour):
    draw.polygon([(cx - 5, cy), (cx, cy - 6), (cx + 5, cy)], fill=colour)
    draw.rectangle([cx - 2, cy, cx + 2, cy + 5], fill=colour)


def glyph_undo(draw, cx, cy, colour):
    draw.arc([cx - 6, cy - 5, cx + 6, cy + 7], 200, 520, fill=colour, width=2)
    draw.polygon([(cx - 8, cy - 1), (cx - 3, cy - 1), (cx - 6, cy + 4)], fill=colour)


def glyph_key(draw, cx, cy, colour):
    draw.ellipse([cx - 7, cy - 4, cx - 1, cy + 2], outline=colour, width=2)
    draw.line([(cx - 1, cy - 1), (cx + 7, cy - 1)], fill=colour, width=2)
    draw.line([(cx + 5, cy - 1), (cx + 5, cy + 3)], fill=colour, width=2)


def make_settings_buttons():
    primary = ((74, 140, 221), (38, 98, 176), WHITE)
    warning = ((236, 120, 84), (196, 76, 44), WHITE)
    sets = {
        "upgrade": (primary, glyph_arrow_up),
        "restore_local": (warning, glyph_undo),
        "restore_all": (warning, glyph_undo),
        "set_all": (primary, glyph_key),
    }
    for name, ((top, bottom, ink), glyph) in sets.items():
        for state in ("normal", "hover", "pressed"):
            image = settings_button((127, 23), top, bottom, ink, state, glyph)
            save(image, f"button_{name}_{state}.png")
    # The file-choice button of the upgrade dialog: three dots on a small plain face.
    for state in ("normal", "hover", "pressed"):
        image = settings_button((18, 17), (246, 247, 249), (214, 219, 226), INK, state)
        draw = ImageDraw.Draw(image)
        for x in (5, 9, 13):
            draw.rectangle([x - 1, 10, x, 11], fill=INK + (255,))
        draw.rounded_rectangle([0, 0, 17, 16], radius=3, outline=LINE + (255,))
        save(image, f"button_browse_{state}.png")


def make_settings_backgrounds():
    # The Advanced page: the presets on the left, the two columns of lists on a card.
    page = Image.new("RGB", (645, 348), PAGE)
    draw = ImageDraw.Draw(page)
    draw.line([(10, 27), (634, 27)], fill=LINE)
    draw.rounded_rectangle([10, 60, 270, 300], radius=8, fill=WHITE, outline=LINE)
    draw.rounded_rectangle([290, 48, 635, 318], radius=8, fill=WHITE, outline=LINE)
    for k in range(8):
        y = 74 + 30 * k
        draw.line([(300, y), (625, y)], fill=(236, 241, 247))
    save(page, "page_qos.png")

    # The System page: one card per section; the short layout drops the name section.
    for name, cards in (("page_system.png", [(30, 95), (98, 190), (210, 300)]),
                        ("page_system_short.png", [(30, 115), (133, 225)])):
        page = Image.new("RGB", (645, 346), PAGE)
        draw = ImageDraw.Draw(page)
        draw.line([(10, 20), (634, 20)], fill=LINE)
        for top, bottom in cards:
            draw.rounded_rectangle([8, top, 636, bottom], radius=8, fill=WHITE, outline=LINE)
        save(page, name)


def write_resource_list():
    # Every picture here is compiled into the program under ":/res/".
    names = sorted(f for f in os.listdir(HERE) if f.endswith((".png", ".gif")))
    with open(os.path.join(HERE, "zentrivo.qrc"), "w", encoding="utf-8") as qrc:
        qrc.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/res">\n')
        for name in names:
            qrc.write(f"    <file>{name}</file>\n")
        qrc.write("  </qresource>\n</RCC>\n")
    print("zentrivo.qrc", len(names), "files")


def main():
    for path in (LATIN_BOLD, LATIN_REGULAR):
        if not os.path.exists(path):
            sys.exit(f"missing font {path}: install fonts-liberation")
    make_bands()
    make_tabs()
    make_window_buttons()
    make_icons()
    make_hand_pointer()
    make_dialog_background((322, 193), "dialog_msg.png")
    make_dialog_background((379, 241), "dialog_affirm.png")
    make_dialog_background((429, 279), "dialog_about.png")
    make_dialog_background((429, 279), "dialog_add.png")
    make_page_backgrounds()
    make_panels()
    make_badges()
    make_text_buttons()
    make_notice_pictures()
    make_wait_animation()
    make_dialog_background((429, 279), "dialog_upgrade.png")
    make_settings_buttons()
    make_settings_backgrounds()
    write_resource_list()


if __name__ == "__main__":
    main()
