#!/usr/bin/env python3
"""Writes the test program's cursor images: six 32x32 viewer cursors, each a 12x12 square of its own
colour at the hot spot (0, 0), and the erase cursor, a white square of the same size (white is the
overlay's transparent colour). Also the resource script that names them 1059 to 1064 and 1067.

Usage: make_test_cursors.py FOLDER
"""

import os
import struct
import sys

SIZE = 32
SQUARE = 12
COLOURS = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 160, 0), (160, 0, 160), (0, 160, 160)]
ERASE = (255, 255, 255)


def cursor(colour):
    red, green, blue = colour
    pixels = bytearray()
    mask = bytearray()
    for row in range(SIZE - 1, -1, -1):  # bottom-up rows
        mask_row = 0
        for column in range(SIZE):
            inside = row < SQUARE and column < SQUARE
            pixels += bytes((blue, green, red, 255)) if inside else bytes(4)
            if not inside:
                mask_row |= 1 << (SIZE - 1 - column)
        mask += struct.pack(">I", mask_row)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 0, 0, len(image), 6 + 16)
    return directory + entry + image


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
script = []
for index, colour in enumerate(COLOURS):
    name = f"viewer{index + 1}.cur"
    with open(os.path.join(folder, name), "wb") as file:
        file.write(cursor(colour))
    script.append(f'{1059 + index} CURSOR "{name}"')
with open(os.path.join(folder, "erase.cur"), "wb") as file:
    file.write(cursor(ERASE))
script.append('1067 CURSOR "erase.cur"')
with open(os.path.join(folder, "cursors.rc"), "w") as file:
    file.write("\n".join(script) + "\n")
