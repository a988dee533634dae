#!/usr/bin/env python3
"""make_title_bar_icon.py OUT.ico: a 32 x 32 icon without an alpha channel
(24-bit colour and a 1-bit mask), opaque 0x2060C0 on its left half and
transparent through its mask on the right half."""
import struct
import sys

SIDE = 32
COLOUR = bytes((0xC0, 0x60, 0x20))  # blue, green, red


def icon_image():
    row = b"".join(COLOUR if x < SIDE // 2 else b"\0\0\0" for x in range(SIDE))
    colour = row * SIDE
    mask = bytes((0x00, 0x00, 0xFF, 0xFF)) * SIDE  # one bit a pixel, set = transparent
    header = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE * 2, 1, 24, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def main():
    data = icon_image()
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIDE, SIDE, 0, 0, 1, 24, len(data), 22)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + data)


main()
