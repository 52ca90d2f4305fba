"""Round trips RAW -> raw2tga -> PNG, PGM or TGA -> img2raw -> RAW, for every
depth, byte order and header: the RAW must come back byte for byte for every
depth the image holds (TGA holds 8 bits, so a 16-bit map comes back as its
8-bit levels, and those again as v x 257 with --depth 16). Prints the table.

Usage: round_trip_test.py RAW2TGA IMG2RAW (IMG2RAW_LAUNCHER in the
environment, if set, runs both).
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

RAW2TGA, IMG2RAW = sys.argv[1], sys.argv[2]
LAUNCHER = os.environ.get("IMG2RAW_LAUNCHER", "").split()


def run(program, *arguments, stdin=None):
    result = subprocess.run([*LAUNCHER, program, *arguments], input=stdin, capture_output=True,
                            timeout=120)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace").strip()


def samples_of(raw, depth, big, header):
    body = raw[header:]
    if depth == 8:
        return list(body)
    return list(struct.unpack((">" if big else "<") + f"{len(body) // 2}H", body))


def raw_of(samples, depth, big, header):
    if depth == 8:
        return bytes(header) + bytes(samples)
    return bytes(header) + struct.pack((">" if big else "<") + f"{len(samples)}H", *samples)


work = tempfile.mkdtemp()
rows = []
failures = []
rng = random.Random(32)
try:
    # Under an emulator every run costs a program start: one size there.
    for width, height in ((37, 23),) if LAUNCHER else ((37, 23), (1, 1), (300, 2)):
        for depth in (8, 16):
            for big in (False, True):
                if depth == 8 and big:
                    continue
                for header in (0, 5):
                    top = (1 << depth) - 1
                    # Both ends of the range and everything between.
                    samples = [rng.randrange(top + 1) for _ in range(width * height)]
                    samples[0] = 0
                    samples[-1] = top
                    raw = raw_of(samples, depth, big, header)
                    source = os.path.join(work, "map.raw")
                    with open(source, "wb") as out:
                        out.write(raw)
                    order = ["--byte-order", "big" if big else "little"]
                    for image in ("png", "pgm", "tga"):
                        picture = os.path.join(work, "map." + image)
                        status, _, err = run(RAW2TGA, "--size", f"{width}x{height}", "--depth", str(depth),
                                             *order, "--header", str(header), source, picture)
                        back = os.path.join(work, "back.raw")
                        held = 8 if image == "tga" else depth
                        if status == 0:
                            status, _, err = run(IMG2RAW, "--depth", str(held), *order, "--header", str(header),
                                                 picture, back)
                        want = raw if held == depth else raw_of(
                            [(v + 128) // 257 for v in samples], 8, big, header)
                        got = open(back, "rb").read() if status == 0 else b""
                        outcome = "same bytes" if got == want else f"DIFFERENT ({err})"
                        if held != depth and got == want:
                            # The 8 bits a TGA holds, widened again.
                            status, _, err = run(IMG2RAW, "--depth", "16", *order, "--header", str(header),
                                                 picture, back)
                            wide = raw_of([((v + 128) // 257) * 257 for v in samples], 16, big, header)
                            widened = status == 0 and open(back, "rb").read() == wide
                            outcome = "8-bit levels (TGA holds 8), v x 257 with --depth 16" if widened \
                                else f"DIFFERENT with --depth 16 ({err})"
                        # Through pipes too: standard input and standard output.
                        if outcome.startswith(("same", "8-bit")):
                            with open(picture, "rb") as f:
                                status, piped, err = run(IMG2RAW, "--depth", str(held), *order, "--header",
                                                         str(header), "-", "-", stdin=f.read())
                            if status != 0 or piped != want:
                                outcome = f"DIFFERENT through pipes ({err})"
                        label = f"{width}x{height}"
                        rows.append((label, image.upper(), f"{depth}-bit", "big" if big else "little",
                                     str(header), outcome))
                        if "DIFFERENT" in outcome:
                            failures.append(f"{label} {image} {depth}-bit {'big' if big else 'little'} "
                                            f"header {header}: {outcome}")
finally:
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)

print(f"{'map':<8} {'image':<6} {'depth':<7} {'order':<7} {'header':<7} RAW -> image -> RAW")
for row in rows:
    print(f"{row[0]:<8} {row[1]:<6} {row[2]:<7} {row[3]:<7} {row[4]:<7} {row[5]}")
for failure in failures:
    print("FAIL:", failure)
print(f"{len(rows) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
