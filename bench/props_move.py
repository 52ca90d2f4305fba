#!/usr/bin/env python3
"""The props move in Python, as a user without KESTRAM might write it."""
import sys

src, x, z = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
with open(src, "rb") as f:
    lines = f.read().split(b"\r\n")
if lines and lines[-1] == b"":
    lines.pop()
out = []
countdown = -10
for line in lines:
    if line.upper() == b"\tPROP":
        countdown = 6
    elif countdown in (0, -2):
        try:
            v = float(line.split()[0])
        except (ValueError, IndexError):
            v = 0.0
        line = b"\t\t%f" % (v + (x if countdown == 0 else z))
    out.append(line)
    countdown -= 1
with open("qel_out.prp", "wb") as f:
    f.write(b"\r\n".join(out) + b"\r\n")
