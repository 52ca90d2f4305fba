#!/usr/bin/env python3
"""Writes a props file of about the given size in MB: a header, then props of
nine lines each (keyword, name, model, flags, skin, angle, X, Y, Z), CR LF."""
import random
import sys

target = int(float(sys.argv[2]) * 1_000_000)
rng = random.Random(1)
names = ["crate_small", "lamp_post", "barrel", "fence_long", "tree_pine", "rock_03"]
chunk = []
for i in range(4096):
    n = rng.choice(names)
    chunk.append(
        "\tPROP\r\n\t\t%s_%d\r\n\t\tmodels/%s.mdl\r\n\t\t0\r\n\t\t%d\r\n\t\t%d\r\n"
        "\t\t%.3f\r\n\t\t%.3f\r\n\t\t%.3f\r\n"
        % (n, i, n, rng.randrange(4), rng.randrange(360), rng.uniform(-8192, 8192),
           rng.uniform(0, 512), rng.uniform(-8192, 8192)))
block = "".join(chunk).encode()
with open(sys.argv[1], "wb") as out:
    out.write(b"Level\tbench\r\nVersion\t3\r\n\r\n")
    written = 0
    while written < target:
        out.write(block)
        written += len(block)
