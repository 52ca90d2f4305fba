"""raw2tga over a table of sources and crops, each image read back by decoders
that are not ours: PIL for TGA, PGM and PNG, pngcheck and netpbm's pngtopam
for PNG, netpbm's pamtopnm for PGM.

Usage: heightmap_table_test.py RAW2TGA
($RAW2TGA_LAUNCHER, if set, is the command that runs it: an emulator, say.)

The expected pixels follow the rules of the options alone: a source is
--header bytes, then --size W x H samples row by row, of --depth bits in
--byte-order; the image is the WIDTH x HEIGHT crop at --offset X,Y. A PGM or
PNG keeps the source's depth; a TGA is 8-bit, a 16-bit sample v becoming
round(v * 255 / 65535), or with --normalize round((v - low) * 255 / (high -
low)) over the map's lowest and highest sample.
"""
import concurrent.futures
import itertools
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

for tool in ("pngcheck", "pngtopam", "pamtopnm"):
    if shutil.which(tool) is None:
        sys.exit(f"{tool} is missing: install Debian's pngcheck and netpbm "
                 "(scripts/deps/test.txt)")

GEOMETRIES = [(8, 8), (7, 5), (1, 9)]        # source width x height
CROPS = [((0, 0), "whole"), ((1, 2), (3, 2))]  # offset, crop size ("whole": the rest)
SOURCES = [(8, "little"), (16, "little"), (16, "big")]
HEADERS = [0, 13]
FORMATS = ["tga", "pgm", "png"]


def sample(x, y, depth):
    # Heights that change smoothly, with both bytes of a 16-bit sample busy.
    value = (x * 5171 + y * 3079 + x * y * 97) % 65536
    return value if depth == 16 else value % 256


def round_half_up(numerator, denominator):
    return (2 * numerator + denominator) // (2 * denominator)


def expected_levels(samples, depth, out_depth, normalize, low, high):
    top = (1 << out_depth) - 1
    if normalize:
        if high == low:
            return [0 for _ in samples]
        return [round_half_up((v - low) * top, high - low) for v in samples]
    if depth == out_depth:
        return samples
    return [round_half_up(v * 255, 65535) for v in samples]


def source_bytes(width, height, depth, order, header):
    data = bytearray(b"\x5a" * header)
    for y in range(height):
        for x in range(width):
            v = sample(x, y, depth)
            data += v.to_bytes(depth // 8, order) if depth == 16 else bytes([v])
    return bytes(data)


def plain_pgm_values(text):
    words = text.split()
    assert words[0] == b"P2", words[:4]
    width, height, maxval = int(words[1]), int(words[2]), int(words[3])
    return width, height, maxval, [int(w) for w in words[4:]]


def decoded_by_pil(path):
    with Image.open(path) as image:
        image.load()
        return image.format, image.size, list(image.getdata())


class Table:
    def __init__(self, raw2tga, work):
        self.raw2tga = raw2tga
        self.work = work
        self.failures = []

    def fail(self, case, text):
        self.failures.append(f"{case}: {text}")

    def check(self, index, *row, normalize):
        # Each case in files of its own, so that cases can run side by side.
        folder = os.path.join(self.work, str(index))
        os.mkdir(folder)
        return self.check_in(folder, *row, normalize=normalize)

    def check_in(self, work, geometry, source, header, crop, fmt, normalize):
        (width, height), (depth, order), ((x, y), size) = geometry, source, crop
        crop_w, crop_h = (width - x, height - y) if size == "whole" else size
        if x + crop_w > width or y + crop_h > height:
            return False
        case = (f"{width}x{height} {depth}-bit {order} header {header} crop {crop_w}x{crop_h}"
                f"+{x}+{y} {fmt}{' normalized' if normalize else ''}")
        src = os.path.join(work, "map.raw")
        dest = os.path.join(work, "out." + fmt)
        with open(src, "wb") as out:
            out.write(source_bytes(width, height, depth, order, header))
        if os.path.exists(dest):
            os.remove(dest)
        options = [f"--size={width}x{height}", "--header", str(header), "--depth", str(depth),
                   "--byte-order", order, "--offset", f"{x},{y}"] + (["--normalize"] if normalize else [])
        run = subprocess.run(self.raw2tga + options + [src, dest, str(crop_w), str(crop_h)],
                             capture_output=True)
        if run.returncode != 0 or run.stderr or run.stdout:
            self.fail(case, f"exit {run.returncode}, stderr {run.stderr!r}")
            return True
        self.decode(case, dest, fmt, (width, height, depth, x, y, crop_w, crop_h), normalize)
        return True

    def decode(self, case, dest, fmt, geometry, normalize):
        width, height, depth, x, y, crop_w, crop_h = geometry

        whole = [sample(i, j, depth) for j in range(height) for i in range(width)]
        cropped = [sample(i, j, depth) for j in range(y, y + crop_h) for i in range(x, x + crop_w)]
        out_depth = 8 if fmt == "tga" else depth
        want = expected_levels(cropped, depth, out_depth, normalize, min(whole), max(whole))

        pil_format, pil_size, pil_pixels = decoded_by_pil(dest)
        if (pil_format.lower() if pil_format != "PPM" else "pgm") != fmt or pil_size != (crop_w, crop_h):
            return self.fail(case, f"PIL reads {pil_format} {pil_size}")
        if pil_pixels != want:
            return self.fail(case, f"PIL reads {pil_pixels[:8]}..., expected {want[:8]}...")

        with open(dest, "rb") as image:
            data = image.read()
        if fmt == "tga":
            if len(data) != 18 + crop_w * crop_h or data[16:18] != b"\x08\x08":
                self.fail(case, "not 18 header bytes and one byte a pixel")
            return
        if fmt == "png":
            check = subprocess.run(["pngcheck", "-q", dest], capture_output=True)
            if check.returncode != 0:
                return self.fail(case, f"pngcheck: {check.stdout!r}")
            pnm = subprocess.run(["pngtopam", dest], capture_output=True, check=True).stdout
        else:
            pnm = data
            if not data.startswith(b"P5"):
                return self.fail(case, "not a binary PGM")
        plain = subprocess.run(["pamtopnm", "-plain"], input=pnm, capture_output=True, check=True)
        got = plain_pgm_values(plain.stdout)
        if got != (crop_w, crop_h, (1 << out_depth) - 1, want):
            self.fail(case, f"netpbm reads {got[:3]} {got[3][:8]}...")


def main():
    raw2tga = os.environ.get("RAW2TGA_LAUNCHER", "").split() + [sys.argv[1]]
    with tempfile.TemporaryDirectory() as work:
        table = Table(raw2tga, work)
        rows = [(row, False) for row in
                itertools.product(GEOMETRIES, SOURCES, HEADERS, CROPS, FORMATS)]
        # --normalize, on the sources where it changes something.
        rows += [(row, True) for row in
                 itertools.product(GEOMETRIES[:2], SOURCES[:2], [13], CROPS, FORMATS)]
        # Threads, since each case mostly waits for its processes (an emulator's
        # start-up above all).
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            runs = sum(done.result() for done in
                       [pool.submit(table.check, i, *row, normalize=n)
                        for i, (row, n) in enumerate(rows)])
    for failure in table.failures:
        print("FAIL:", failure)
    if table.failures:
        sys.exit(f"{len(table.failures)} of {runs} conversions failed")
    print(f"all {runs} conversions decode as expected")


if __name__ == "__main__":
    main()
