#!/usr/bin/python3
"""Draws the dialogs' and controls' images into this folder.

Shapes are drawn at four times their size and scaled down, which gives smooth
edges without a vector renderer. Run it again after changing a shape; the
results are committed beside it.
"""
import math
import os

import cv2
import numpy as np

SCALE = 4
HERE = os.path.dirname(os.path.abspath(__file__))

# Colours are BGRA.
ACCENT = (161, 164, 69, 255)     # #45a4a1
FAIL = (72, 84, 214, 255)
TIP = (58, 170, 232, 255)
LIGHT = (235, 235, 235, 255)


def canvas(width, height, bgra=(0, 0, 0, 0)):
    img = np.zeros((height * SCALE, width * SCALE, 4), np.uint8)
    img[:, :] = bgra
    return img


def px(v):
    return int(round(v * SCALE))


def circle(img, cx, cy, r, bgra, thickness=-1):
    t = -1 if thickness < 0 else max(1, px(thickness))
    cv2.circle(img, (px(cx), px(cy)), px(r), bgra, t, cv2.LINE_AA)


def polyline(img, points, bgra, thickness, closed=False):
    pts = np.array([[px(x), px(y)] for x, y in points], np.int32)
    cv2.polylines(img, [pts], closed, bgra, px(thickness), cv2.LINE_AA)


def polygon(img, points, bgra):
    pts = np.array([[px(x), px(y)] for x, y in points], np.int32)
    cv2.fillPoly(img, [pts], bgra, cv2.LINE_AA)


def rounded_rect(img, x0, y0, x1, y1, radius, bgra):
    x0, y0, x1, y1, r = (px(v) for v in (x0, y0, x1, y1, radius))
    cv2.rectangle(img, (x0 + r, y0), (x1 - r, y1), bgra, -1)
    cv2.rectangle(img, (x0, y0 + r), (x1, y1 - r), bgra, -1)
    for cx, cy in ((x0 + r, y0 + r), (x1 - r, y0 + r), (x0 + r, y1 - r), (x1 - r, y1 - r)):
        cv2.circle(img, (cx, cy), r, bgra, -1, cv2.LINE_AA)


def save(img, name, jpeg=False):
    h, w = img.shape[:2]
    small = cv2.resize(img, (w // SCALE, h // SCALE), interpolation=cv2.INTER_AREA)
    path = os.path.join(HERE, name)
    if jpeg:
        cv2.imwrite(path, small[:, :, :3], [cv2.IMWRITE_JPEG_QUALITY, 90])
    else:
        cv2.imwrite(path, small)


def state_icons():
    ok = canvas(40, 40)
    circle(ok, 20, 20, 18, ACCENT)
    polyline(ok, [(11, 20.5), (17.5, 27), (29.5, 13.5)], LIGHT, 3.2)
    save(ok, "ok.png")

    fail = canvas(40, 40)
    circle(fail, 20, 20, 18, FAIL)
    polyline(fail, [(13, 13), (27, 27)], LIGHT, 3.2)
    polyline(fail, [(27, 13), (13, 27)], LIGHT, 3.2)
    save(fail, "fail.png")

    tip = canvas(40, 40)
    circle(tip, 20, 20, 18, TIP)
    polyline(tip, [(20, 10), (20, 23)], LIGHT, 3.6)
    circle(tip, 20, 29.5, 2.3, LIGHT)
    save(tip, "icon_tip2.png")


def close_buttons():
    for name, ground, cross in (("top_shut_nor.png", (0, 0, 0, 0), (186, 186, 186, 255)),
                                ("top_shut_hover.png", (80, 80, 80, 255), (240, 240, 240, 255)),
                                ("top_shut_press.png", (30, 30, 30, 255), (140, 140, 140, 255))):
        img = canvas(20, 20)
        rounded_rect(img, 1, 1, 19, 19, 3, ground)
        polyline(img, [(6, 6), (14, 14)], cross, 1.6)
        polyline(img, [(14, 6), (6, 14)], cross, 1.6)
        save(img, name)


def logo():
    # Two lenses back to back inside a ring: the camera seen from above.
    img = canvas(240, 240)
    circle(img, 120, 120, 112, ACCENT)
    circle(img, 120, 120, 96, (51, 51, 51, 255))
    rounded_rect(img, 62, 92, 178, 148, 18, (200, 200, 200, 255))
    circle(img, 92, 120, 22, (40, 40, 40, 255))
    circle(img, 148, 120, 22, (40, 40, 40, 255))
    circle(img, 92, 120, 10, ACCENT)
    circle(img, 148, 120, 10, ACCENT)
    polyline(img, [(120 + 80 * math.cos(a), 120 + 80 * math.sin(a))
                   for a in np.linspace(math.radians(200), math.radians(340), 24)],
             (200, 200, 200, 255), 5)
    save(img, "logo3x.png")


def direction_indicator():
    # A compass needle pointing up (north = the viewing direction at angle 0).
    img = canvas(70, 70)
    circle(img, 35, 35, 32, (60, 60, 60, 255))
    circle(img, 35, 35, 32, (120, 120, 120, 255), thickness=2.5)
    polygon(img, [(35, 5), (47, 38), (35, 31), (23, 38)], ACCENT)
    circle(img, 35, 35, 4, LIGHT)
    save(img, "nor1.png")


def middle_frame():
    # The play-position handle of the seek bar: an accent bar with a light
    # centre line, 19 x 43; the slider scales it to the handle's size.
    img = canvas(19, 43, ACCENT)
    polyline(img, [(9.5, 4), (9.5, 39)], LIGHT, 3)
    save(img, "middle_frame.png")


def home_picture():
    # A dark sky above an equirectangular-looking horizon grid, 1000 x 700.
    w, h = 1000, 700
    ys = np.linspace(0.0, 1.0, h * SCALE, dtype=np.float32)[:, None]
    top = np.array([40, 30, 22], np.float32)
    bottom = np.array([78, 76, 52], np.float32)
    rgb = top + (bottom - top) * ys[..., None]
    img = np.zeros((h * SCALE, w * SCALE, 4), np.uint8)
    img[:, :, :3] = np.broadcast_to(rgb, (h * SCALE, w * SCALE, 3)).astype(np.uint8)
    img[:, :, 3] = 255
    grid = (110, 112, 60, 255)
    for i in range(1, 12):
        y = 420 + 280 * (i / 12.0) ** 1.6
        polyline(img, [(0, y), (w, y)], grid, 1.2)
    for i in range(-12, 13):
        polyline(img, [(500 + i * 12, 420), (500 + i * 90, 700)], grid, 1.2)
    circle(img, 500, 260, 110, (161, 164, 69, 255))
    circle(img, 500, 260, 92, (51, 51, 51, 255))
    circle(img, 500, 260, 46, (161, 164, 69, 255))
    circle(img, 500, 260, 22, (30, 30, 30, 255))
    save(img, "ImageHome.jpg", jpeg=True)


def main():
    state_icons()
    close_buttons()
    logo()
    direction_indicator()
    middle_frame()
    home_picture()


if __name__ == "__main__":
    main()
