#!/usr/bin/env python3
"""Draws the three images of the web page set and writes them, each behind
its HTTP header, as web/pages/images/SW0.png, SW1.png and logo.png.

    tools/page_pngs.py [OUTDIR]      default: web/pages/images

The files in the tree were made by this script; run it again only to change
the pictures. The output is deterministic (same bytes on every run):

  SW0.png   18 x 16, a switch mark in green (76, 255, 0) on white: "OFF"
  SW1.png   18 x 16, the same mark in red (255, 0, 0): "ON"
  logo.png  671 x 162, the project's name in block letters beside a mark

Plain RGB (colour type 2, 8 bits), no ancillary chunks, zlib level 9."""
import os
import struct
import sys
import zlib

HEADER = (b"HTTP/1.0 200 OK\r\n"
          b"Server: lwIP/pre-0.6 (http://savannah.nongnu.org/projects/lwip)\r\n"
          b"Content-type: image/png\r\n"
          b"\r\n")

WHITE = (255, 255, 255)
ORANGE = (252, 57, 2)  # the pages' menu colour
GREY = (64, 64, 64)


def png(width, height, pixel):
    """PNG bytes of a width x height picture; pixel(x, y) gives (r, g, b)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def switch_mark(colour):
    """A rounded lever in its slot: a frame 16 x 12 with the knob filled."""
    def pixel(x, y):
        if 2 <= y <= 13 and 1 <= x <= 16:
            edge = y in (2, 13) or x in (1, 16)
            corner = (y in (2, 13)) and (x in (1, 16))
            if corner:
                return WHITE
            if edge or (4 <= y <= 11 and 3 <= x <= 14):
                return colour
        return WHITE
    return pixel


# 5 x 7 block letters, one string of five bits per row.
FONT = {
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    " ": ["00000"] * 7,
}


def text_layer(text, left, top, scale, colour):
    """(x, y) -> colour or None for a line of block letters."""
    advance = 6 * scale

    def at(x, y):
        if y < top or y >= top + 7 * scale or x < left:
            return None
        i = (x - left) // advance
        if i >= len(text):
            return None
        col = ((x - left) % advance) // scale
        row = (y - top) // scale
        if col < 5 and FONT[text[i]][row][col] == "1":
            return colour
        return None
    return at


def logo():
    width, height = 671, 162
    name = text_layer("VELKOR", 190, 18, 12, ORANGE)
    tag = text_layer("LWIP WEB SERVER", 192, 120, 4, GREY)
    cx, cy = 90, 81

    def pixel(x, y):
        for layer in (name, tag):
            c = layer(x, y)
            if c is not None:
                return c
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        # The mark: a ring around a core, the task around the kernel.
        if 56 ** 2 <= d2 <= 66 ** 2 or d2 <= 30 ** 2:
            return ORANGE
        if 40 ** 2 <= d2 <= 46 ** 2:
            return GREY
        return WHITE
    return width, height, pixel


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "web", "pages", "images")
    os.makedirs(out, exist_ok=True)
    images = {
        "SW0.png": (18, 16, switch_mark((76, 255, 0))),
        "SW1.png": (18, 16, switch_mark((255, 0, 0))),
        "logo.png": logo(),
    }
    for name, (w, h, pixel) in images.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(HEADER + png(w, h, pixel))


if __name__ == "__main__":
    main()
