"""img2raw on odd PNGs made at test time by libraries that are not ours: the
`png` module (pypng: every color type and bit depth, interlaced or not,
palettes with transparency, IDATs split small), PIL (its own encoder over
zlib) and a filter-by-filter writer over Python's zlib (each of the five
filters, chunk orders, empty and one-byte IDATs, stored and preset-dictionary
streams). Every file is decoded by pypng as well, and img2raw must give the
same samples; a file with a colored pixel must be refused with a text that
says what it is; damaged files must be refused with their texts. Prints the
decoding table.

Usage: odd_png_test.py IMG2RAW (IMG2RAW_LAUNCHER in the environment, if set,
runs it).
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import png
from PIL import Image

IMG2RAW = sys.argv[1] if len(sys.argv) > 1 else "build/bin/img2raw"
LAUNCHER = os.environ.get("IMG2RAW_LAUNCHER", "").split()

rows_of_table = []
failures = []


def run(*arguments, stdin=None):
    result = subprocess.run([*LAUNCHER, IMG2RAW, *arguments], input=stdin, capture_output=True,
                            timeout=120)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace").replace("\r", "")


def expected_samples(data):
    """(depth, rows of gray samples) as pypng decodes the file, or None when a
    pixel is not gray; sub-byte grays stretched as PNG defines them."""
    reader = png.Reader(bytes=data)
    width, height, rows, info = reader.asDirect()
    planes = info["planes"]
    depth = info["bitdepth"]
    gray_planes = 1 if info["greyscale"] else 3
    out = []
    for row in rows:
        row = list(row)
        line = []
        for x in range(width):
            pixel = row[x * planes:(x + 1) * planes]
            if gray_planes == 3 and not (pixel[0] == pixel[1] == pixel[2]):
                return depth, None
            value = pixel[0]
            if depth < 8:
                value = value * (255 // ((1 << depth) - 1))
            line.append(value)
        out.append(line)
    return (16 if depth == 16 else 8), out


def raw_of(depth, rows):
    if depth == 8:
        return bytes(v for row in rows for v in row)
    return b"".join(struct.pack("<H", v) for row in rows for v in row)


def check(name, made_by, kind, data, want=None, refusal=None):
    """img2raw on DATA: the samples pypng decodes (or WANT's), or a failure
    whose text contains REFUSAL."""
    path = os.path.join(work, name + ".png")
    with open(path, "wb") as out:
        out.write(data)
    status, _, err = run(path, os.path.join(work, name + ".raw"))
    if refusal is not None:
        ok = status == 1 and refusal in err
        rows_of_table.append((name, made_by, kind, "refused: " + err.strip().split(": ", 2)[-1]))
        if not ok:
            failures.append(f"{name}: exit {status}, '{err.strip()}', expected a refusal with '{refusal}'")
        return
    if want is None:
        depth, samples = expected_samples(data)
        want = raw_of(depth, samples)
    got = open(os.path.join(work, name + ".raw"), "rb").read() if status == 0 else None
    same = got == want
    rows_of_table.append((name, made_by, kind, "same samples as pypng" if same else f"WRONG ({err.strip()})"))
    if not same:
        failures.append(f"{name}: exit {status}, '{err.strip()}', {len(got or b'')} bytes, wanted {len(want)}")


def pixels(width, height, top, seed):
    rng = random.Random(seed)
    return [[rng.randrange(top + 1) for _ in range(width)] for _ in range(height)]


def pypng_bytes(rows, width, height, **options):
    out = io.BytesIO()
    png.Writer(width, height, **options).write(out, rows)
    return out.getvalue()


# --- pypng: every color type and bit depth, interlaced or not. ---
def pypng_cases():
    for interlace in (False, True):
        tag = "interlaced" if interlace else "plain"
        # Under an emulator every run costs a program start: one size there.
        for width, height in ((13, 7),) if LAUNCHER else ((13, 7), (1, 1), (9, 17)):
            size = f"{width}x{height}"
            for depth in (1, 2, 4, 8, 16):
                rows = pixels(width, height, (1 << depth) - 1, depth * 100 + width)
                data = pypng_bytes(rows, width, height, greyscale=True, bitdepth=depth, interlace=interlace)
                check(f"pypng-gray{depth}-{tag}-{size}", "pypng", f"gray {depth}-bit, {tag}", data)
            for depth in (8, 16):
                top = (1 << depth) - 1
                gray = pixels(width, height, top, depth + 1)
                alpha = pixels(width, height, top, depth + 2)
                rows = [[v for pair in zip(g, a) for v in pair] for g, a in zip(gray, alpha)]
                data = pypng_bytes(rows, width, height, greyscale=True, alpha=True, bitdepth=depth,
                                   interlace=interlace)
                check(f"pypng-grayalpha{depth}-{tag}-{size}", "pypng", f"gray+alpha {depth}-bit, {tag}", data)
                rgb = [[v for g in row for v in (g, g, g)] for row in gray]
                data = pypng_bytes(rgb, width, height, greyscale=False, bitdepth=depth, interlace=interlace)
                check(f"pypng-rgb{depth}-{tag}-{size}", "pypng", f"RGB {depth}-bit all gray, {tag}", data)
                rgba = [[v for g, a in zip(row, arow) for v in (g, g, g, a)] for row, arow in zip(gray, alpha)]
                data = pypng_bytes(rgba, width, height, greyscale=False, alpha=True, bitdepth=depth,
                                   interlace=interlace)
                check(f"pypng-rgba{depth}-{tag}-{size}", "pypng", f"RGBA {depth}-bit all gray, {tag}", data)
                if width * height > 1:
                    colored = [list(row) for row in rgb]
                    colored[-1][3 * (width - 1)] ^= 1
                    data = pypng_bytes(colored, width, height, greyscale=False, bitdepth=depth,
                                       interlace=interlace)
                    check(f"pypng-rgb{depth}-colored-{tag}-{size}", "pypng", f"RGB {depth}-bit, a colored pixel",
                          data, refusal=f"is {'an interlaced' if interlace else ('an' if depth == 8 else 'a')} {depth}-bit RGB PNG with colors, "
                                        f"no grayscale heightmap: the pixel at {width - 1},{height - 1}")
            for depth in (1, 2, 4, 8):
                entries = 1 << depth
                levels = sorted(random.Random(depth).sample(range(256), entries))
                palette = [(v, v, v) for v in levels]
                rows = pixels(width, height, entries - 1, depth + 50)
                data = pypng_bytes(rows, width, height, palette=palette, bitdepth=depth, interlace=interlace)
                check(f"pypng-palette{depth}-{tag}-{size}", "pypng", f"palette {depth}-bit gray, {tag}", data)
                # Transparency per entry (tRNS), and a colored entry that no pixel uses.
                with_alpha = [(v, v, v, 255 if i % 2 else 128) for i, v in enumerate(levels)]
                used = {v for row in rows for v in row}
                unused = [i for i in range(entries) if i not in used]
                if unused:
                    with_alpha[unused[0]] = (255, 0, 0, 255)
                data = pypng_bytes(rows, width, height, palette=with_alpha, bitdepth=depth, interlace=interlace)
                check(f"pypng-palette{depth}-trns-{tag}-{size}", "pypng", f"palette {depth}-bit, tRNS, unused color",
                      data)
                if width * height > 1:
                    colored = list(palette)
                    colored[rows[0][0]] = (10, 20, 30)
                    data = pypng_bytes(rows, width, height, palette=colored, bitdepth=depth, interlace=interlace)
                    check(f"pypng-palette{depth}-colored-{tag}-{size}", "pypng", f"palette {depth}-bit, a colored entry",
                          data, refusal="palette PNG with colors, no grayscale heightmap: the pixel at 0,0 is palette "
                                        f"entry {rows[0][0]}, red 10, green 20, blue 30")
    # IDATs of a few bytes each.
    rows = pixels(40, 30, 65535, 7)
    data = pypng_bytes(rows, 40, 30, greyscale=True, bitdepth=16, chunk_limit=5)
    check("pypng-gray16-idat5", "pypng", "gray 16-bit, IDATs of 5 bytes", data)
    data = pypng_bytes(rows, 40, 30, greyscale=True, bitdepth=16, compression=0)
    check("pypng-gray16-stored", "pypng", "gray 16-bit, zlib level 0 (stored)", data)
    data = pypng_bytes(pixels(20, 20, 255, 8), 20, 20, greyscale=True, bitdepth=8, gamma=0.45, background=(3,),
                       x_pixels_per_unit=2835, y_pixels_per_unit=2835, unit_is_meter=True)
    check("pypng-gray8-ancillary", "pypng", "gray 8-bit, gAMA bKGD pHYs", data)


# --- PIL's encoder. ---
def pil_cases():
    rng = random.Random(3)
    width, height = 31, 19
    gray8 = bytes(rng.randrange(256) for _ in range(width * height))
    for mode, make in (
            ("L", lambda: Image.frombytes("L", (width, height), gray8)),
            ("LA", lambda: Image.merge("LA", (Image.frombytes("L", (width, height), gray8),
                                              Image.frombytes("L", (width, height), gray8[::-1])))),
            ("RGB", lambda: Image.frombytes("L", (width, height), gray8).convert("RGB")),
            ("RGBA", lambda: Image.frombytes("L", (width, height), gray8).convert("RGBA")),
            ("P", lambda: Image.frombytes("L", (width, height), gray8).convert("P")),
            ("1", lambda: Image.frombytes("L", (width, height), gray8).convert("1")),
            ("I;16", lambda: Image.frombytes("I;16", (width, height),
                                             bytes(rng.randrange(256) for _ in range(2 * width * height))))):
        for options in ({}, {"optimize": True}, {"compress_level": 0}, {"compress_level": 9}):
            image = make()
            out = io.BytesIO()
            image.save(out, "PNG", **options)
            label = ",".join(f"{k}={v}" for k, v in options.items()) or "defaults"
            check(f"pil-{mode.replace(';', '')}-{label.replace('=', '').replace(',', '-')}", "PIL",
                  f"mode {mode}, {label}", out.getvalue())
    image = Image.frombytes("L", (width, height), gray8).convert("RGB")
    image.putpixel((5, 6), (1, 2, 3))
    out = io.BytesIO()
    image.save(out, "PNG")
    check("pil-RGB-colored", "PIL", "mode RGB, a colored pixel", out.getvalue(),
          refusal="is an 8-bit RGB PNG with colors, no grayscale heightmap: the pixel at 5,6 is red 1, green 2, blue 3")


# --- Our own chunks over Python's zlib: filters and chunk orders. ---
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filtered(rows, pixel_bytes, choose):
    """The filtered scanlines of ROWS (lists of bytes), filter CHOOSE(y) per row."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = choose(y)
        out.append(kind)
        for i, value in enumerate(row):
            left = row[i - pixel_bytes] if i >= pixel_bytes else 0
            up = previous[i]
            up_left = previous[i - pixel_bytes] if i >= pixel_bytes else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left), 0)[kind]
            out.append((value - predictor) & 0xFF)
        previous = row
    return bytes(out)


def our_png(rows, width, height, depth=8, color=0, choose=lambda y: y % 5, extra_before=(), extra_after=(),
            idat_pieces=1, stream=None, palette=None, empty_idats=0):
    pixel_bytes = max(1, depth // 8) * {0: 1, 2: 3, 4: 2, 6: 4, 3: 1}[color]
    scanlines = filtered(rows, pixel_bytes, choose)
    compressed = stream(scanlines) if stream else zlib.compress(scanlines, 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, 0))
    out += b"".join(extra_before)
    if palette:
        out += chunk(b"PLTE", palette)
    size = -(-len(compressed) // idat_pieces)
    pieces = [compressed[i:i + size] for i in range(0, len(compressed), size)]
    for piece in pieces:
        out += chunk(b"IDAT", piece)
        for _ in range(empty_idats):
            out += chunk(b"IDAT", b"")
    out += b"".join(extra_after)
    return out + chunk(b"IEND", b"")


def our_cases():
    rng = random.Random(11)
    width, height = 23, 11
    gray = [bytes(rng.randrange(256) for _ in range(width)) for _ in range(height)]
    want8 = b"".join(gray)
    wide = [bytes(rng.randrange(256) for _ in range(2 * width)) for _ in range(height)]
    want16 = b"".join(bytes((row[i + 1], row[i])) for row in wide for i in range(0, len(row), 2))
    names = ("None", "Sub", "Up", "Average", "Paeth")
    for kind in range(5):
        check(f"ours-filter-{names[kind]}", "our writer, zlib", f"gray 8-bit, every row {names[kind]}",
              our_png(gray, width, height, choose=lambda y, k=kind: k), want8)
        check(f"ours-filter16-{names[kind]}", "our writer, zlib", f"gray 16-bit, every row {names[kind]}",
              our_png(wide, width, height, depth=16, choose=lambda y, k=kind: k), want16)
    rgb = [bytes(v for g in row for v in (g, g, g)) for row in gray]
    check("ours-rgb-mixed-filters", "our writer, zlib", "RGB 8-bit gray, filters by row",
          our_png(rgb, width, height, color=2, choose=lambda y: (y * 3) % 5), want8)
    text = chunk(b"tEXt", b"Comment\0made at test time")
    private = chunk(b"prVt", b"\x01\x02\x03")
    check("ours-chunks-before-and-after", "our writer, zlib", "tEXt and a private chunk before and after IDAT",
          our_png(gray, width, height, extra_before=(text, private), extra_after=(private, text)), want8)
    check("ours-suggested-palette", "our writer, zlib", "RGB with a suggested PLTE",
          our_png(rgb, width, height, color=2, palette=bytes(range(30))), want8)
    check("ours-idat-1-byte", "our writer, zlib", "IDATs of 1 byte",
          our_png(gray, width, height, idat_pieces=10 ** 6), want8)
    check("ours-empty-idats", "our writer, zlib", "an empty IDAT after each",
          our_png(gray, width, height, idat_pieces=3, empty_idats=2), want8)
    check("ours-stored", "our writer, zlib", "zlib level 0",
          our_png(gray, width, height, stream=lambda d: zlib.compress(d, 0)), want8)
    check("ours-trailing-bytes", "our writer, zlib", "bytes after IEND",
          our_png(gray, width, height) + b"junk after the end", want8)

    def with_dictionary(data):
        packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY, zdict=b"heightmap")
        return packer.compress(data) + packer.flush()
    check("ours-preset-dictionary", "our writer, zlib", "zlib with a preset dictionary",
          our_png(gray, width, height, stream=with_dictionary), refusal="is a damaged PNG: its image data ask for a preset dictionary, which PNG does not allow")

    # Damaged and truncated files: each refused with its text.
    good = our_png(gray, width, height, idat_pieces=2, extra_after=(text,))
    ihdr_at, idat_at = 8, good.index(b"IDAT") - 4
    damaged = bytearray(good)
    damaged[ihdr_at + 8 + 5] ^= 1
    check("bad-ihdr-crc", "our writer, zlib", "IHDR's CRC wrong", bytes(damaged),
          refusal="is a damaged PNG: the CRC of its IHDR chunk at byte 8 is wrong")
    damaged = bytearray(good)
    damaged[idat_at + 8 + 20] ^= 0x55
    check("bad-idat-crc", "our writer, zlib", "a byte of IDAT changed", bytes(damaged),
          refusal=f"is a damaged PNG: the CRC of its IDAT chunk at byte {idat_at} is wrong")
    text_at = good.index(b"tEXt") - 4
    damaged = bytearray(good)
    damaged[text_at + 10] ^= 1
    check("bad-text-crc", "our writer, zlib", "tEXt's CRC wrong after the image", bytes(damaged),
          refusal=f"is a damaged PNG: the CRC of its tEXt chunk at byte {text_at} is wrong")
    stream = bytearray(zlib.compress(filtered(gray, 1, lambda y: 0), 9))
    stream[-1] ^= 1
    check("bad-adler", "our writer, zlib", "the zlib stream's Adler-32 wrong",
          our_png(gray, width, height, choose=lambda y: 0, stream=lambda d: bytes(stream)),
          refusal="is a damaged PNG: its image data fail zlib's check (incorrect data check)")
    check("truncated-in-idat", "our writer, zlib", "cut inside IDAT", good[:idat_at + 30],
          refusal=f"is a truncated PNG: it ends inside its IDAT chunk at byte {idat_at}")
    check("truncated-before-iend", "our writer, zlib", "cut before IEND", good[:-12],
          refusal="is a truncated PNG: it ends before its IEND chunk")
    check("short-image-data", "our writer, zlib", "a row missing",
          our_png(gray[:-1], width, height),
          refusal=f"is a truncated PNG: its image data end in row {height - 1} of {height}")
    check("long-image-data", "our writer, zlib", "a row too many",
          our_png(gray + gray[:1], width, height),
          refusal="is a damaged PNG: it holds more image data than its 23 x 11 pixels take")
    check("bad-filter", "our writer, zlib", "filter type 5", our_png(gray, width, height, choose=lambda y: 5 if y == 3 else 0),
          refusal="is a damaged PNG: row 3 has filter type 5, which PNG does not have")
    check("unknown-critical", "our writer, zlib", "a critical chunk nobody knows",
          our_png(gray, width, height, extra_before=(chunk(b"CRIT", b"x"),)),
          refusal="uses the critical chunk CRIT at byte 33, which img2raw does not know")
    split = our_png(gray, width, height, idat_pieces=2)
    first_end = split.index(b"IDAT", split.index(b"IDAT") + 4) - 4
    check("idat-not-consecutive", "our writer, zlib", "tEXt between two IDATs",
          split[:first_end] + text + split[first_end:],
          refusal="is a truncated PNG: its image data end in row 5 of 11 (its tEXt chunk at byte")
    check("no-signature", "our writer, zlib", "the signature changed", b"\x89PNG\r\n\x1a\r" + good[8:],
          refusal="is no PNG image: it does not begin with the PNG signature")
    # Declared sizes that the file cannot hold: refused at once, in bounded
    # memory (ulimit -v where no launcher runs it) and time.
    huge = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2 ** 31 - 1, 2 ** 31 - 1, 16, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(b"\0" * 100)) + chunk(b"IEND", b"")
    started = time.monotonic()
    check("huge-declared", "our writer, zlib", "IHDR of 2^31-1 x 2^31-1 RGBA 16-bit", huge,
          refusal="is a truncated or damaged PNG: its 2147483647 x 2147483647 pixels take")
    if time.monotonic() - started > 10:
        failures.append("the huge declared PNG took more than 10 s")


work = tempfile.mkdtemp()
try:
    pypng_cases()
    pil_cases()
    our_cases()
finally:
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)

width = max(len(row[0]) for row in rows_of_table)
kinds = max(len(row[2]) for row in rows_of_table)
print(f"{'file':<{width}}  {'made by':<16}  {'what':<{kinds}}  img2raw")
for name, made_by, kind, outcome in rows_of_table:
    print(f"{name:<{width}}  {made_by:<16}  {kind:<{kinds}}  {outcome}")
print(f"{len(rows_of_table)} odd PNGs")
for failure in failures:
    print("FAIL:", failure)
print(f"{len(rows_of_table) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
