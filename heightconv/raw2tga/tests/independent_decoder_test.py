"""An independent TGA decoder (PIL) reads what raw2tga wrote.

Usage: independent_decoder_test.py RAW2TGA
($RAW2TGA_LAUNCHER, if set, is the command that runs it: an emulator, say.)
Converts a generated 300 x 300 heightmap with a 7-byte lead-in to a 200 x 120
crop and checks that PIL sees an 8-bit grayscale 200 x 120 image whose pixels
are the top-left corner of the square, the right way up.
"""
import os
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    sys.exit("PIL is missing: install Debian's python3-pil (scripts/deps/test.txt) "
             "and run this with /usr/bin/python3")

SIDE, LEAD_IN, WIDTH, HEIGHT = 300, 7, 200, 120


def sample(row, column):
    return (row * 3 + column * 5 + row * column) % 256


def main():
    raw2tga = os.environ.get("RAW2TGA_LAUNCHER", "").split() + [sys.argv[1]]
    square = bytes(sample(r, c) for r in range(SIDE) for c in range(SIDE))
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "terrain.raw")
        dest = os.path.join(work, "terrain.tga")
        with open(source, "wb") as out:
            out.write(b"\xff" * LEAD_IN + square)
        subprocess.run(raw2tga + [source, dest, str(WIDTH), str(HEIGHT)], check=True)
        with Image.open(dest) as image:
            image.load()
            if image.format != "TGA" or image.mode != "L" or image.size != (WIDTH, HEIGHT):
                sys.exit(f"decoded as {image.format} {image.mode} {image.size}")
            decoded = image.tobytes()  # top row first, whatever the file's order
    expected = bytes(sample(r, c) for r in range(HEIGHT) for c in range(WIDTH))
    if decoded != expected:
        first = next(i for i in range(len(expected)) if decoded[i] != expected[i])
        sys.exit(f"pixel (row {first // WIDTH}, column {first % WIDTH}) is {decoded[first]}, "
                 f"expected {expected[first]}")
    print("PIL decodes the expected crop")


if __name__ == "__main__":
    main()
