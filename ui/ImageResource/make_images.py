#!/usr/bin/python3
"""Draws the editor window's images into this folder and lists them in
ui/OrvicaStudio.qrc.

The drawing primitives are the widgets' own (widgets/ImageResource/
make_images.py); the images that the widgets already carry under the same
resource prefix are not drawn again here. Every button family comes in its
states, drawn with one glyph in the state's colour: normal light grey, hover
white, pressed accent, disabled dark grey, selected accent on a dark plate.
Run it again after changing a shape; the results are committed beside it.
"""
import importlib.util
import math
import os
import struct

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The widgets' script, loaded under a name of its own (this file has the same name).
_spec = importlib.util.spec_from_file_location(
    "widgets_images", os.path.join(ROOT, "widgets", "ImageResource", "make_images.py"))
shapes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(shapes)
canvas, circle, polygon, polyline, rounded_rect = (
    shapes.canvas, shapes.circle, shapes.polygon, shapes.polyline, shapes.rounded_rect)

SCALE = shapes.SCALE

# Colours are BGRA.
ACCENT = shapes.ACCENT                  # #45a4a1
DEEP = (99, 102, 46, 255)               # #2e6663
NOR = (186, 186, 186, 255)              # #bababa, the window's text
HOVER = (240, 240, 240, 255)
PRESS = ACCENT
DIS = (80, 80, 80, 255)                 # greyed, still visible on #2a2b2b
PLATE = (56, 56, 56, 255)               # #383838
RED = (72, 84, 214, 255)
AMBER = (58, 170, 232, 255)
CLEAR = (0, 0, 0, 0)

STATE_COLOURS = {"nor": NOR, "hover": HOVER, "press": PRESS, "dis": DIS, "sel": ACCENT,
                 "wait": AMBER, "fail": RED}

# Paths under the same prefix that widgets/widgets.qrc already serves.
SERVED_BY_WIDGETS = {"fail.png", "ok.png", "icon_tip2.png", "top_shut_nor.png",
                     "top_shut_hover.png", "top_shut_press.png", "logo3x.png", "nor1.png",
                     "middle_frame.png", "ImageHome.jpg"}

written = []


def save(img, name, jpeg=False):
    h, w = img.shape[:2]
    small = cv2.resize(img, (w // SCALE, h // SCALE), interpolation=cv2.INTER_AREA)
    path = os.path.join(HERE, name)
    # imwrite takes a narrow path; encode and write so that the Chinese name works.
    ok, data = cv2.imencode(".jpg" if jpeg else ".png",
                            small[:, :, :3] if jpeg else small,
                            [cv2.IMWRITE_JPEG_QUALITY, 90] if jpeg else [])
    assert ok, name
    with open(path, "wb") as f:
        f.write(data.tobytes())
    written.append(name)


def small_rgba(img):
    h, w = img.shape[:2]
    return cv2.resize(img, (w // SCALE, h // SCALE), interpolation=cv2.INTER_AREA)


# --- glyphs: each draws into img of size (w, h) in colour c -----------------

def g_minimise(img, w, h, c):
    polyline(img, [(5, 10.5), (15, 10.5)], c, 1.6)


def g_enlarge(img, w, h, c):
    polyline(img, [(5, 5), (15, 5), (15, 15), (5, 15)], c, 1.4, closed=True)


def g_restore(img, w, h, c):
    polyline(img, [(5, 8), (12, 8), (12, 15), (5, 15)], c, 1.4, closed=True)
    polyline(img, [(8, 8), (8, 5), (15, 5), (15, 12), (12, 12)], c, 1.4)


def g_back(img, w, h, c):
    cx, cy = w / 2, h / 2
    polyline(img, [(cx + 3, cy - 7), (cx - 4, cy), (cx + 3, cy + 7)], c, 2)


def g_delete(img, w, h, c):
    # A bin: lid, handle and body with two ribs, in a 14 x 18 box.
    polyline(img, [(1.5, 4), (12.5, 4)], c, 1.4)
    polyline(img, [(5, 4), (5, 2), (9, 2), (9, 4)], c, 1.2)
    polyline(img, [(3, 6), (3.8, 16), (10.2, 16), (11, 6)], c, 1.3)
    polyline(img, [(5.8, 8), (5.8, 14)], c, 1)
    polyline(img, [(8.2, 8), (8.2, 14)], c, 1)


def g_trim_left(img, w, h, c):
    polyline(img, [(9, 2), (5, 2), (5, 16), (9, 16)], c, 1.8)
    polygon(img, [(10, 9), (16, 5), (16, 13)], c)


def g_trim_right(img, w, h, c):
    polyline(img, [(11, 2), (15, 2), (15, 16), (11, 16)], c, 1.8)
    polygon(img, [(10, 9), (4, 5), (4, 13)], c)


def g_go_start(img, w, h, c):
    polyline(img, [(4, 3), (4, 15)], c, 2)
    polygon(img, [(5, 9), (15, 3), (15, 15)], c)


def g_go_end(img, w, h, c):
    polyline(img, [(16, 3), (16, 15)], c, 2)
    polygon(img, [(15, 9), (5, 3), (5, 15)], c)


def g_play(img, w, h, c):
    polygon(img, [(7, 2.5), (17, 9), (7, 15.5)], c)


def g_pause(img, w, h, c):
    rounded_rect(img, 6, 3, 9.5, 15, 0.8, c)
    rounded_rect(img, 12.5, 3, 16, 15, 0.8, c)


def g_360(img, w, h, c):
    # A sphere: outline, equator and one meridian ellipse.
    circle(img, 11, 11, 9, c, thickness=1.4)
    cv2.ellipse(img, (int(11 * SCALE), int(11 * SCALE)), (int(9 * SCALE), int(3.2 * SCALE)),
                0, 0, 360, c, int(1.2 * SCALE), cv2.LINE_AA)
    cv2.ellipse(img, (int(11 * SCALE), int(11 * SCALE)), (int(3.2 * SCALE), int(9 * SCALE)),
                0, 0, 360, c, int(1.2 * SCALE), cv2.LINE_AA)


def g_tiling(img, w, h, c):
    # The flat (equirectangular) picture: a 2:1 frame with a grid.
    polyline(img, [(2, 6), (20, 6), (20, 16), (2, 16)], c, 1.4, closed=True)
    polyline(img, [(8, 6), (8, 16)], c, 1)
    polyline(img, [(14, 6), (14, 16)], c, 1)
    polyline(img, [(2, 11), (20, 11)], c, 1)


def g_link(img, w, h, c):
    # Two chain links at 45 degrees.
    for dx in (-3, 3):
        cv2.ellipse(img, (int((9 + dx) * SCALE), int((9 - dx) * SCALE)),
                    (int(4.2 * SCALE), int(2.4 * SCALE)), -45, 0, 360, c,
                    int(1.4 * SCALE), cv2.LINE_AA)


def g_radio_off(img, w, h, c):
    circle(img, 9, 9, 7.2, c, thickness=1.4)


def g_radio_on(img, w, h, c):
    circle(img, 9, 9, 7.2, c, thickness=1.4)
    circle(img, 9, 9, 3.6, c)


def g_switch_off(img, w, h, c):
    rounded_rect(img, 1, 2, 39, 16, 7, PLATE)
    circle(img, 9, 9, 5.5, c)


def g_switch_on(img, w, h, c):
    rounded_rect(img, 1, 2, 39, 16, 7, DEEP)
    circle(img, 31, 9, 5.5, c)


def g_refocus(img, w, h, c):
    # An aperture: a ring with six blades around a dot.
    cx, cy, r = w / 2, h / 2, min(w, h) / 2 - 2
    circle(img, cx, cy, r, c, thickness=1.4)
    for k in range(6):
        a = math.radians(60 * k)
        polyline(img, [(cx + 0.35 * r * math.cos(a), cy + 0.35 * r * math.sin(a)),
                       (cx + r * math.cos(a + 0.9), cy + r * math.sin(a + 0.9))], c, 1.1)
    circle(img, cx, cy, 1.6, c)


def g_reset(img, w, h, c):
    # An open circle with an arrow head: "back to the default".
    cx, cy, r = w / 2, h / 2, min(w, h) / 2 - 2.5
    pts = [(cx + r * math.cos(a), cy + r * math.sin(a))
           for a in np.linspace(math.radians(-60), math.radians(230), 24)]
    polyline(img, pts, c, 1.5)
    x, y = pts[0]
    polygon(img, [(x + 3, y - 1), (x - 2.5, y - 3), (x, y + 2.5)], c)


def g_folder(img, w, h, c):
    polygon(img, [(2, 5), (8, 5), (10, 7), (18, 7), (18, 16), (2, 16)], c)


def g_up(img, w, h, c):
    cx, cy = w / 2, h / 2
    polygon(img, [(cx - 4, cy + 2), (cx + 4, cy + 2), (cx, cy - 2.5)], c)


def g_down(img, w, h, c):
    cx, cy = w / 2, h / 2
    polygon(img, [(cx - 4, cy - 2), (cx + 4, cy - 2), (cx, cy + 2.5)], c)


def g_left(img, w, h, c):
    cx, cy = w / 2, h / 2
    polygon(img, [(cx + 2.5, cy - 5), (cx + 2.5, cy + 5), (cx - 3, cy)], c)


def g_right(img, w, h, c):
    cx, cy = w / 2, h / 2
    polygon(img, [(cx - 2.5, cy - 5), (cx - 2.5, cy + 5), (cx + 3, cy)], c)


def g_live(img, w, h, c):
    # Broadcast: a dot with two arcs on each side.
    cx, cy = w / 2, h / 2
    s = min(w, h) / 24
    circle(img, cx, cy, 2.5 * s, c)
    for r in (6 * s, 10 * s):
        for a0, a1 in ((-50, 50), (130, 230)):
            pts = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
                   for a in np.linspace(a0, a1, 12)]
            polyline(img, pts, c, 1.6 * s)


def g_record(img, w, h, c):
    cx, cy = w / 2, h / 2
    circle(img, cx, cy, min(w, h) / 2 - 3, c, thickness=1.5)
    circle(img, cx, cy, min(w, h) / 4, c)


def g_stop(img, w, h, c):
    cx, cy = w / 2, h / 2
    rounded_rect(img, cx - 5, cy - 5, cx + 5, cy + 5, 1.5, c)


def g_microphone(img, w, h, c):
    cx = w / 2
    rounded_rect(img, cx - 3.5, 3, cx + 3.5, 14, 3.4, c)
    pts = [(cx + 6 * math.cos(math.radians(a)), 10 + 6 * math.sin(math.radians(a)))
           for a in np.linspace(0, 180, 12)]
    polyline(img, pts, c, 1.4)
    polyline(img, [(cx, 16), (cx, 20)], c, 1.4)


def g_volume(img, w, h, c):
    polygon(img, [(3, 9), (7, 9), (12, 4), (12, 18), (7, 13), (3, 13)], c)
    for r in (4, 7):
        pts = [(12 + r * math.cos(math.radians(a)), 11 + r * math.sin(math.radians(a)))
               for a in np.linspace(-45, 45, 8)]
        polyline(img, pts, c, 1.3)


def g_pencil(img, w, h, c):
    s = w / 24.0
    polygon(img, [(5 * s, 19 * s), (6 * s, 14 * s), (15 * s, 5 * s), (19 * s, 9 * s),
                  (10 * s, 18 * s)], c)


def muted(glyph):
    """The glyph struck through: the sound it stands for is off. A clear band
    around the stroke keeps it readable over the glyph."""
    def draw(img, w, h, c):
        glyph(img, w, h, c)
        polyline(img, [(3, 3), (w - 3, h - 3)], CLEAR, 3.4)
        polyline(img, [(3, 3), (w - 3, h - 3)], c, 1.5)
    return draw


def on_plate(glyph, plate):
    """A selected state: the glyph in light grey on a rounded accent plate."""
    def draw(img, w, h, c):
        rounded_rect(img, 0, 0, w, h, min(w, h) / 5, plate)
        glyph(img, w, h, HOVER)
    return draw


def family(prefix, size, glyph, states, suffix_map=None, selected_glyph=None):
    w, h = size
    for state in states:
        img = canvas(w, h)
        colour = STATE_COLOURS["dis" if state == "diss" else state]
        if state == "sel" and selected_glyph is not None:
            selected_glyph(img, w, h, ACCENT)
        else:
            glyph(img, w, h, colour)
        name = (suffix_map or {}).get(state, "%s_%s.png" % (prefix, state))
        save(img, name)


def over(dst, src, x, y):
    """Lays src over dst with its top left at (x, y) (pixels at scale 1)."""
    h, w = src.shape[:2]
    x0, y0 = int(x * SCALE), int(y * SCALE)
    region = dst[y0:y0 + h, x0:x0 + w].astype(np.float32)
    top = src.astype(np.float32)
    a = top[:, :, 3:4] / 255.0
    region[:, :, :3] = top[:, :, :3] * a + region[:, :, :3] * (1 - a)
    region[:, :, 3:4] = np.maximum(region[:, :, 3:4], top[:, :, 3:4])
    dst[y0:y0 + h, x0:x0 + w] = region.astype(np.uint8)


def live_button(name, plate, glyph, colour):
    """A stream button of the live window: the sheet stretches the picture
    over the whole 101 x 41 button and pads its text 20 or 35 pixels from the
    left, so the glyph sits in the left 30 pixels of a rounded plate."""
    img = canvas(101, 41)
    rounded_rect(img, 0.5, 0.5, 100.5, 40.5, 4, plate)
    sub = canvas(20, 20)
    glyph(sub, 20, 20, colour)
    over(img, sub, 9, 10.5)
    save(img, name)


# --- large pictures -----------------------------------------------------------

def text(img, s, x, y, size, bgra, thickness=1.0):
    cv2.putText(img, s, (int(x * SCALE), int(y * SCALE)), cv2.FONT_HERSHEY_SIMPLEX,
                size * SCALE / 30.0, bgra, max(1, int(thickness * SCALE)), cv2.LINE_AA)


def mark(img, cx, cy, r):
    # The camera mark of logo3x.png at any size: two lenses in a ring.
    circle(img, cx, cy, r, ACCENT)
    circle(img, cx, cy, r * 0.85, (51, 51, 51, 255))
    circle(img, cx - r * 0.35, cy, r * 0.25, ACCENT)
    circle(img, cx + r * 0.35, cy, r * 0.25, ACCENT)


def logos():
    top = canvas(150, 23)
    mark(top, 11, 11.5, 10)
    text(top, "Orvica Studio", 26, 17, 15, NOR, 1.3)
    save(top, "top_logo.png")

    middle = canvas(172, 52)
    mark(middle, 26, 26, 22)
    text(middle, "Orvica", 56, 25, 22, (90, 90, 90, 255), 2)
    text(middle, "STUDIO", 58, 44, 13, (90, 90, 90, 255), 1.2)
    save(middle, "middle_logo.png")

    for name, colour in (("btn_studio.png", NOR), ("icon_top.png", NOR), ("icon_top_dis.png", DIS)):
        img = canvas(24, 24)
        mark(img, 12, 12, 11 if name == "btn_studio.png" else 9)
        if colour is DIS:
            img[:, :, :3] = (img[:, :, :3].astype(np.float32) * 0.45).astype(np.uint8)
        save(img, name)


def home_tiles():
    # The two 135 x 135 entries of the home page: EDIT (a pencil) and LIVE.
    for prefix, glyph in (("edit", g_pencil), ("live", g_live)):
        for state, plate, c in (("nor", PLATE, NOR), ("hover", DEEP, HOVER), ("dis", (40, 40, 40, 255), DIS)):
            img = canvas(135, 135)
            rounded_rect(img, 2, 2, 133, 133, 18, plate)
            sub = canvas(71, 71)
            glyph(sub, 71, 71, c)
            img[32 * SCALE:103 * SCALE, 32 * SCALE:103 * SCALE] = np.maximum(
                img[32 * SCALE:103 * SCALE, 32 * SCALE:103 * SCALE], sub)
            save(img, "%s_%s.png" % (prefix, state))
    bg = canvas(135, 135)
    rounded_rect(bg, 2, 2, 133, 133, 18, (40, 40, 40, 255))
    save(bg, "live_bg_nor.png")


def photos():
    # Flat pictures stored as JPEG: an interface sketch and the about picture.
    ui = canvas(997, 780, (43, 43, 42, 255))
    ui[: 35 * SCALE] = (35, 35, 35, 255)
    ui[75 * SCALE:, : 350 * SCALE] = (28, 28, 28, 255)
    rounded_rect(ui, 380, 100, 960, 420, 6, (56, 56, 56, 255))
    mark(ui, 670, 260, 60)
    save(ui, "UI.jpg", jpeg=True)

    about = canvas(600, 340, (35, 35, 35, 255))
    mark(about, 150, 170, 90)
    text(about, "Orvica Studio", 270, 160, 40, NOR, 2.5)
    text(about, "V1.0.0", 272, 210, 22, ACCENT, 1.6)
    save(about, "Orvica Studio-V1.0.0-6.20-14.jpg", jpeg=True)


def misc():
    img = canvas(16, 16, (0, 0, 0, 255))
    save(img, "black.png")

    for name, glyph, c in (("arrow.png", g_down, NOR), ("arrow_under.png", g_down, NOR),
                           ("btn_left.png", g_left, NOR), ("btn_right.png", g_right, NOR),
                           ("middle_left.png", g_left, NOR), ("middle_right.png", g_right, NOR)):
        img = canvas(20, 20)
        glyph(img, 20, 20, c)
        save(img, name)

    img = canvas(20, 20)
    g_up(img, 20, 20, NOR)
    save(img, "arrow_on.png")

    # The view direction in the preview: an arrow on a ring.
    img = canvas(30, 30)
    circle(img, 15, 15, 13, NOR, thickness=1.4)
    polygon(img, [(15, 4), (20, 16), (15, 13), (10, 16)], ACCENT)
    save(img, "btn_direction.png")

    # 360.png: the sphere glyph at a readable size.
    img = canvas(44, 44)
    sub = canvas(22, 22)
    g_360(sub, 22, 22, NOR)
    img[:] = cv2.resize(sub, (44 * SCALE, 44 * SCALE), interpolation=cv2.INTER_LINEAR)
    save(img, "360.png")

    # Tips and icons of the notices.
    for name, colour in (("icon_tip.png", AMBER), ("icon_tip1.png", ACCENT)):
        img = canvas(40, 40)
        circle(img, 20, 20, 18, colour)
        polyline(img, [(20, 10), (20, 23)], HOVER, 3.6)
        circle(img, 20, 29.5, 2.3, HOVER)
        save(img, name)
    for name, colour in (("icon1.png", ACCENT), ("icon2.png", NOR)):
        img = canvas(32, 32)
        mark(img, 16, 16, 14)
        if colour is NOR:
            img[:, :, :3] = (img[:, :, :3].astype(np.float32) * 0.7).astype(np.uint8)
        save(img, name)

    img = canvas(24, 24)
    g_refocus(img, 24, 24, ACCENT)
    save(img, "icon_refocus.png")

    # on/off: the switch of the refocus row at a larger size.
    for name, glyph in (("on.png", g_switch_on), ("off.png", g_switch_off)):
        img = canvas(40, 18)
        glyph(img, 40, 18, HOVER)
        save(img, name)

    # The large refocus button of the preview.
    for state, c in (("nor", NOR), ("hover", HOVER)):
        img = canvas(48, 48)
        circle(img, 24, 24, 23, (40, 40, 40, 200))
        g_refocus(img, 48, 48, c)
        save(img, "middle_refocus_big_%s.png" % state)

    # top_nor.png: the add button's plate; top_btn_add.png: its plus sign.
    img = canvas(11, 11)
    polyline(img, [(5.5, 1), (5.5, 10)], ACCENT, 1.6)
    polyline(img, [(1, 5.5), (10, 5.5)], ACCENT, 1.6)
    save(img, "top_btn_add.png")
    img = canvas(70, 25)
    rounded_rect(img, 0, 0, 70, 25, 2, PLATE)
    save(img, "top_nor.png")

    # The live status legend: a red dot "on air", an amber one "waiting".
    img = canvas(120, 40)
    circle(img, 12, 12, 6, RED)
    polyline(img, [(24, 12), (110, 12)], NOR, 2)
    circle(img, 12, 30, 6, AMBER)
    polyline(img, [(24, 30), (90, 30)], NOR, 2)
    save(img, "直播状态标注.png")


def window_icons():
    """Orvica.ico (16, 32, 48 and 256 px, 32-bit DIB entries) and
    OrvicaStudio.icns (128 and 256 px, PNG entries)."""
    def mark_at(size):
        img = canvas(size, size)
        mark(img, size / 2, size / 2, size / 2 - 0.5)
        return small_rgba(img)

    entries = []
    for size in (16, 32, 48, 256):
        bgra = mark_at(size)
        rows = bgra[::-1].tobytes()                     # bottom-up rows, BGRA
        mask_row = ((size + 31) // 32) * 4               # 1-bit AND mask, all shown
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                             len(rows) + mask_row * size, 0, 0, 0, 0)
        entries.append((size, header + rows + bytes(mask_row * size)))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in entries)
    with open(os.path.join(HERE, "Orvica.ico"), "wb") as f:
        f.write(out)
    written.append("Orvica.ico")

    icns = b""
    for kind, size in ((b"ic07", 128), (b"ic08", 256)):
        ok, png = cv2.imencode(".png", mark_at(size))
        assert ok
        icns += kind + struct.pack(">I", 8 + len(png)) + png.tobytes()
    with open(os.path.join(HERE, "OrvicaStudio.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(icns)) + icns)
    written.append("OrvicaStudio.icns")


def buttons():
    four = ("nor", "hover", "press", "dis")
    family("top_narrow", (20, 20), g_minimise, ("nor", "hover", "press"))
    family("top_btn_enlarge", (20, 20), g_enlarge, ("nor", "hover", "press"))
    family("top_btn_enlarge2", (20, 20), g_restore, ("nor", "hover", "press"))
    family("btn_back", (36, 38), g_back, ("nor", "hover", "press"))
    family("btn_delete", (14, 18), g_delete, four)
    family("btn_trim_left", (20, 18), g_trim_left, four)
    family("btn_trim_right", (20, 18), g_trim_right, four)
    family("btn_middle_left", (20, 18), g_go_start, four)
    family("btn_middle_right", (20, 18), g_go_end, four)
    family("middle_arrow_left", (20, 20), g_left, four)
    family("middle_arrow_right", (20, 20), g_right, four)
    family("btn_playing", (22, 18), g_play, four)
    family("btn_play_stop", (22, 18), g_pause, four)
    family("btn_360", (22, 22), g_360, four)
    family("btn_Tiling", (22, 22), g_tiling, four + ("sel",))
    family("btn_link", (18, 18), g_link, four + ("sel",))
    family("btn_reset", (17, 17), g_reset, four)
    family("btn_Refresh", (17, 17), g_reset, four)
    family("bottom_btn_file", (20, 20), g_folder, four)
    family("btn_refocus", (24, 26), g_refocus, four + ("sel",),
           selected_glyph=on_plate(g_refocus, DEEP))
    family("btn_refocus2", (24, 26), g_refocus, ("nor", "hover", "press", "sel"),
           selected_glyph=on_plate(g_refocus, DEEP))
    family("bottom_refocus", (24, 24), g_refocus, ("nor", "hover", "press"))
    family("bottom_refocus1", (24, 24), g_record, ("nor", "hover", "press"))
    family("arrow_on", (12, 20), g_up, four)
    family("arrow_uder", (12, 20), g_down, four)
    family("top_arrow", (13, 10), g_up, ("nor", "press", "dis"))
    family("bottom_arrow", (13, 10), g_down, ("nor", "press", "dis"))

    # Radio indicators: btn_select1 off, btn_select1_2 on.
    family("btn_select1", (18, 18), g_radio_off, ("nor", "hover", "press", "dis"))
    family("btn_select1_2", (18, 18), g_radio_on, ("nor", "hover", "press", "dis"),
           suffix_map={"nor": "btn_select1_2nor.png", "hover": "btn_select1_2hover.png",
                       "press": "btn_select1_2_press.png", "dis": "btn_select1_2dis.png"})
    family("btn_select2", (40, 18), g_switch_off, four)
    family("btn_select2_2", (40, 18), g_switch_on, four,
           suffix_map={s: "btn_select2_2%s.png" % s for s in four})
    for name, glyph, size in (("btn_select1.png", g_radio_on, (18, 18)),
                              ("btn_select2.png", g_switch_on, (40, 18))):
        img = canvas(*size)
        glyph(img, size[0], size[1], ACCENT)
        save(img, name)

    # Live controls. btn_live1 starts the stream ("Live"), btn_live2 stops it
    # ("Stop Live"); their waiting states stand while the stream opens or
    # closes. The hover and pressed plates of btn_live1 are light: the sheet
    # draws its text dark there.
    dark = (43, 43, 42, 255)                       # #2a2b2b
    for name, plate, glyph, colour in (
            ("btn_live1_nor.png", DEEP, g_live, HOVER),
            ("btn_live1_hover .png", ACCENT, g_live, dark),
            ("btn_live1_press.png", (181, 188, 94, 255), g_live, dark),  # #5ebcb5
            ("btn_live1_wait.png", DEEP, g_live, AMBER),
            ("btn_live1_sel.png", RED, g_live, HOVER),
            ("btn_live1_fail.png", PLATE, g_live, RED),
            ("btn_live2_nor.png", PLATE, g_stop, RED),
            ("btn_live2_hover.png", (68, 68, 68, 255), g_stop, RED),
            ("btn_live2_press.png", (51, 51, 51, 255), g_stop, RED),
            ("btn_live2_waite.png", PLATE, g_stop, AMBER),
            ("btn_live2_sel.png", RED, g_stop, HOVER),
            ("btn_live2_fail.png", PLATE, g_record, RED)):
        live_button(name, plate, glyph, colour)
    for name, glyph, c in (("btn_live.png", g_live, NOR), ("btn_live_fail.png", g_live, RED),
                           ("btn_live1.png", g_live, NOR), ("btn_live2.png", g_record, NOR)):
        img = canvas(40, 40)
        glyph(img, 40, 40, c)
        save(img, name)
    # Microphone and monitor switches: checked means muted, so the checked
    # images (microphone2, volume2, and microphone1_sel, which the sheet
    # shows for a checked box) are struck through.
    family("btn_microphone1", (22, 22), g_microphone, four)
    family("btn_microphone1", (22, 22), muted(g_microphone), ("sel",))
    family("btn_microphone2", (22, 22), muted(g_microphone), ("nor", "hover", "press", "sel", "diss"),
           selected_glyph=on_plate(muted(g_microphone), PLATE))
    family("btn_volume1", (22, 22), g_volume, four + ("sel",))
    family("btn_volume2", (22, 22), muted(g_volume), four + ("sel",),
           selected_glyph=on_plate(muted(g_volume), PLATE))


def write_qrc():
    names = sorted(n for n in written if n not in SERVED_BY_WIDGETS)
    lines = ["<RCC>", '  <qresource prefix="/OrvicaStudio/ImageResource">']
    for n in names:
        extra = ' compress="9" threshold="0"' if n == "Orvica.ico" else ""
        esc = n.replace("&", "&amp;")
        lines.append('    <file alias="%s"%s>ImageResource/%s</file>' % (esc, extra, esc))
    lines += ["  </qresource>", "</RCC>", ""]
    with open(os.path.join(ROOT, "ui", "OrvicaStudio.qrc"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    buttons()
    logos()
    home_tiles()
    photos()
    misc()
    window_icons()
    clash = SERVED_BY_WIDGETS.intersection(written)
    assert not clash, clash
    assert len(written) == len(set(written)), "an image drawn twice"
    write_qrc()
    print(len(written), "images")


if __name__ == "__main__":
    main()
