"""raw2tga's 16-bit PNG of a map large enough to be deflated in several
pieces, on one core and on all of them: the two files are the same bytes,
pngcheck finds them sound, and PIL and netpbm's pngtopam decode them to the
map's samples. Two terrains: rough hills and smooth ones, which take
different filters.

Usage: png_pieces_decoder_test.py RAW2TGA
($RAW2TGA_LAUNCHER, if set, is the command that runs it: an emulator, say.)
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    sys.exit("PIL is missing: install Debian's python3-pil (scripts/deps/test.txt) "
             "and run this with /usr/bin/python3")

for tool in ("pngcheck", "pngtopam", "taskset"):
    if shutil.which(tool) is None:
        sys.exit(f"{tool} is missing: install Debian's pngcheck, netpbm and util-linux "
                 "(scripts/deps/test.txt)")

SIDE = 2048  # 8 MiB of rows: eight pieces


def terrain(rough):
    samples = array.array("H")
    noise = 12345
    for y in range(SIDE):
        v = y / SIDE
        for x in range(SIDE):
            u = x / SIDE
            h = 0.5 + 0.3 * math.sin(6.1 * u + 1.3) * math.cos(4.7 * v) + \
                0.1 * math.sin(23.0 * u + 17.0 * v)
            if rough:
                noise = (noise * 1664525 + 1013904223) & 0xFFFFFFFF
                h += ((noise >> 24) - 127.5) / 65535.0 / 16.0
            samples.append(min(max(round(h * 65535), 0), 65535))
    return samples


def main():
    raw2tga = os.environ.get("RAW2TGA_LAUNCHER", "").split() + [sys.argv[1]]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name, rough in (("rough", True), ("smooth", False)):
            samples = terrain(rough)
            big_endian = array.array("H", samples)
            if sys.byteorder == "little":
                big_endian.byteswap()
            source = os.path.join(work, f"{name}.raw")
            with open(source, "wb") as out:
                out.write(big_endian.tobytes())
            outputs = {}
            for cores, prefix in (("all cores", []), ("one core", ["taskset", "-c", "0"])):
                dest = os.path.join(work, f"{name}-{len(prefix)}.png")
                subprocess.run(prefix + raw2tga + ["--size", f"{SIDE}x{SIDE}", "--depth", "16",
                                                   "--byte-order", "big", source, dest, str(SIDE),
                                                   str(SIDE)],
                               check=True)
                outputs[cores] = dest
            with open(outputs["all cores"], "rb") as a, open(outputs["one core"], "rb") as b:
                if a.read() != b.read():
                    failures.append(f"{name}: one core and all cores wrote different bytes")
            dest = outputs["all cores"]
            check = subprocess.run(["pngcheck", "-q", dest], capture_output=True)
            if check.returncode != 0:
                failures.append(f"{name}: pngcheck: {check.stdout!r}")
            with Image.open(dest) as image:
                image.load()
                decoded = array.array("H", image.tobytes("raw", "I;16B"))
                if sys.byteorder == "little":
                    decoded.byteswap()  # the bytes are big-endian
                if image.size != (SIDE, SIDE) or decoded != samples:
                    failures.append(f"{name}: PIL decodes {image.mode} {image.size}, "
                                    "not the samples")
            pam = subprocess.run(["pngtopam", dest], capture_output=True, check=True).stdout
            if not pam.endswith(big_endian.tobytes()):
                failures.append(f"{name}: pngtopam decodes other samples")
    if failures:
        sys.exit("\n".join(failures))
    print("every piece decodes to the map, the same bytes on one core and on all")


if __name__ == "__main__":
    main()
