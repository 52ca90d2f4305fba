"""img2raw on PGM and TGA files that writers other than raw2tga made: PIL
(PGM from L and I;16 images; TGA grayscale, gray with alpha, RGB and RGBA,
uncompressed and RLE, from the top and from the bottom), netpbm (plain P2
PGM, odd maxvals) and a few written here byte by byte (15- and 16-bit true
color, right-to-left rows, RLE packets across rows, an ID field and a color
map in a true-color file, comments in a PGM header). Each must give the
samples PIL or the file's own construction says; damaged and foreign files
must be refused with their texts. Prints the table.

Usage: image_formats_test.py IMG2RAW (IMG2RAW_LAUNCHER in the environment,
if set, runs it).
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

IMG2RAW = sys.argv[1] if len(sys.argv) > 1 else "build/bin/img2raw"
LAUNCHER = os.environ.get("IMG2RAW_LAUNCHER", "").split()
table = []
failures = []


def run(*arguments):
    result = subprocess.run([*LAUNCHER, IMG2RAW, *arguments], capture_output=True, timeout=120)
    return result.returncode, result.stderr.decode(errors="replace").replace("\r", "").strip()


def check(name, made_by, what, data, want=None, refusal=None, options=()):
    path = os.path.join(work, name)
    with open(path, "wb") as out:
        out.write(data)
    back = os.path.join(work, "back.raw")
    if os.path.exists(back):
        os.remove(back)
    status, err = run(*options, path, back)
    if refusal is not None:
        table.append((name, made_by, what, "refused: " + err.split(": ", 2)[-1]))
        if status != 1 or refusal not in err:
            failures.append(f"{name}: exit {status}, '{err}', expected a refusal with '{refusal}'")
        return
    got = open(back, "rb").read() if status == 0 else None
    table.append((name, made_by, what, "same samples" if got == want else f"WRONG ({err})"))
    if got != want:
        failures.append(f"{name}: exit {status}, '{err}', {len(got or b'')} bytes, wanted {len(want)}")


def gray_image(width, height, seed):
    rng = random.Random(seed)
    return Image.frombytes("L", (width, height), bytes(rng.randrange(256) for _ in range(width * height)))


def saved(image, kind, **options):
    out = io.BytesIO()
    image.save(out, kind, **options)
    return out.getvalue()


def pgm_cases():
    image = gray_image(29, 13, 1)
    want = image.tobytes()
    check("pil-gray.pgm", "PIL", "P5, maxval 255", saved(image, "PPM"), want)
    rng = random.Random(2)
    wide = bytes(rng.randrange(256) for _ in range(2 * 29 * 13))
    image16 = Image.frombytes("I;16B", (29, 13), wide).convert("I")
    data = saved(image16, "PPM")
    values = struct.unpack(f">{29 * 13}H", wide)
    check("pil-gray16.pgm", "PIL", "P5, maxval 65535", data, struct.pack(f"<{len(values)}H", *values))
    if shutil.which("pnmtoplainpnm") or shutil.which("pnmtopnm"):
        tool = ["pnmtoplainpnm"] if shutil.which("pnmtoplainpnm") else ["pnmtopnm", "-plain"]
        plain = subprocess.run(tool, input=saved(image, "PPM"), capture_output=True, check=True).stdout
        check("netpbm-plain.pgm", "netpbm", "P2, maxval 255", plain, want)
        plain16 = subprocess.run(tool, input=data, capture_output=True, check=True).stdout
        check("netpbm-plain16.pgm", "netpbm", "P2, maxval 65535", plain16, struct.pack(f"<{len(values)}H", *values))
    # Odd maxvals: stretched to the full range, round(v x top / maxval).
    for maxval in (1, 15, 1000):
        top = 255 if maxval < 256 else 65535
        samples = [rng.randrange(maxval + 1) for _ in range(7 * 5)]
        text = f"P2\n# made here\n7 5\n{maxval}\n" + "\n".join(
            " ".join(str(v) for v in samples[y * 7:(y + 1) * 7]) for y in range(5)) + "\n"
        levels = [(v * top * 2 + maxval) // (2 * maxval) for v in samples]
        want = bytes(levels) if top == 255 else struct.pack(f"<{len(levels)}H", *levels)
        check(f"plain-maxval{maxval}.pgm", "here", f"P2, maxval {maxval}, a comment", text.encode(), want)
        binary = f"P5 7 5 {maxval}\n".encode() + (bytes(samples) if maxval < 256 else
                                                  struct.pack(f">{len(samples)}H", *samples))
        check(f"binary-maxval{maxval}.pgm", "here", f"P5, maxval {maxval}", binary, want)
    check("comments.pgm", "here", "P5, comments between the fields",
          b"P5#one\n2 # two\n# three\n2\n255\n\x01\x02\x03\x04", b"\x01\x02\x03\x04")
    check("short.pgm", "here", "P5, a sample missing", b"P5 2 2 255\n\x01\x02\x03",
          refusal="is a truncated PGM: it holds 3 bytes of samples, fewer than the 4 of its 2 x 2 pixels")
    check("above.pgm", "here", "P2, a sample above maxval", b"P2 2 1 10\n3 11\n",
          refusal="is a damaged PGM: the sample at 1,0 is 11, above its maxval 10")
    check("maxval0.pgm", "here", "maxval 0", b"P5 1 1 0\n\0",
          refusal="is a damaged PGM: its maxval 0 is outside 1 to 65535")
    check("huge.pgm", "here", "P5 declaring 2^31-1 x 2^31-1", b"P5 2147483647 2147483647 255\n\0",
          refusal="is a truncated PGM: it holds 1 byte of samples, fewer than the 4611686014132420609")
    check("color.ppm", "PIL", "a PPM (P6)", saved(gray_image(3, 3, 4).convert("RGB"), "PPM"),
          refusal="is a PPM image (color), no PGM: img2raw reads grayscale PGM (P5 and P2)")
    check("named.pgm", "here", "a .pgm that is none", b"GIF89a....",
          refusal="is no PGM image: it does not begin with P5 or P2")


def tga_cases():
    width, height = 21, 9
    image = gray_image(width, height, 5)
    want = image.tobytes()
    for rle in (False, True):
        for orientation in (-1, 1):
            where = "from the top" if orientation == 1 else "from the bottom"
            packed = "RLE" if rle else "uncompressed"
            for mode in ("L", "LA", "RGB", "RGBA"):
                converted = image.convert(mode) if mode != "LA" else Image.merge(
                    "LA", (image, gray_image(width, height, 6)))
                data = saved(converted, "TGA", rle=rle, orientation=orientation)
                check(f"pil-{mode}-{packed}-{'top' if orientation == 1 else 'bottom'}.tga", "PIL",
                      f"{mode}, {packed}, {where}", data, want)
    colored = image.convert("RGB")
    colored.putpixel((3, 4), (9, 8, 7))
    check("pil-colored.tga", "PIL", "RGB, a colored pixel", saved(colored, "TGA"),
          refusal="is a true-color TGA with colors, no grayscale heightmap: the pixel at 3,4 is red 9, green 8, blue 7")
    check("pil-palette.tga", "PIL", "a color-mapped TGA", saved(image.convert("P"), "TGA"),
          refusal="is a color-mapped TGA, which img2raw does not read")

    def header(kind, depth, descriptor, id_field=b"", color_map=None, w=width, h=height):
        cmap = color_map or (0, 0, 0)
        return struct.pack("<BBBHHBHHHHBB", len(id_field), 1 if color_map else 0, kind, 0, cmap[1],
                           cmap[2], 0, 0, w, h, depth, descriptor) + id_field + bytes(cmap[1] * ((cmap[2] + 7) // 8))

    rows = [want[y * width:(y + 1) * width] for y in range(height)]
    # 15- and 16-bit true color: five bits a channel, stretched to eight.
    five = [[v >> 3 for v in row] for row in rows]
    want5 = bytes((v << 3) | (v >> 2) for row in five for v in row)
    for depth in (15, 16):
        pixels = b"".join(struct.pack("<H", v << 10 | v << 5 | v | (0x8000 if depth == 16 else 0))
                          for row in reversed(five) for v in row)
        check(f"here-truecolor{depth}.tga", "here", f"true color {depth}-bit, from the bottom",
              header(2, depth, 0) + pixels, want5)
    # Rows right to left, from the top, with an ID field and a color map.
    pixels = b"".join(bytes(v for g in reversed(row) for v in (g, g, g)) for row in rows)
    check("here-right-to-left.tga", "here", "24-bit, right to left, ID field and color map",
          header(2, 24, 0x30, b"made here", (0, 4, 24)) + pixels, want)
    # RLE packets that run across rows, from the bottom: one run of 128 pixels.
    flat = [bytes([7] * width) for _ in range(height)]
    packets = b""
    pixels_left = width * height
    while pixels_left:
        n = min(128, pixels_left)
        packets += bytes([0x80 | (n - 1), 7])
        pixels_left -= n
    check("here-rle-across-rows.tga", "here", "RLE gray, runs across rows, from the bottom",
          header(11, 8, 0) + packets, b"".join(flat))
    check("here-truncated.tga", "here", "uncompressed, a row short", header(3, 8, 0) + want[:-width],
          refusal=f"is a truncated TGA: it holds {width * (height - 1)} bytes of pixels, fewer than the "
                  f"{width * height} of its {width} x {height} pixels")
    raw_packets = b"".join(bytes([width - 1]) + row for row in rows)
    check("here-rle-truncated.tga", "here", "RLE, the packets cut", header(11, 8, 0x20) + raw_packets[:-5],
          refusal=f"is a truncated TGA: it ends in its row {height - 1} from the top")
    check("here-huge.tga", "here", "RLE declaring 65535 x 65535 in 3 bytes", header(11, 8, 0, w=65535, h=65535) + b"\xff\x01\x01",
          refusal="is a truncated TGA: its 3 bytes of packets cannot hold its 65535 x 65535 pixels")


work = tempfile.mkdtemp()
try:
    pgm_cases()
    tga_cases()
finally:
    shutil.rmtree(work)

name_width = max(len(row[0]) for row in table)
what_width = max(len(row[2]) for row in table)
print(f"{'file':<{name_width}}  {'made by':<7}  {'what':<{what_width}}  img2raw")
for name, made_by, what, outcome in table:
    print(f"{name:<{name_width}}  {made_by:<7}  {what:<{what_width}}  {outcome}")
for failure in failures:
    print("FAIL:", failure)
print(f"{len(table) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
