#!/usr/bin/env python3
"""A reader of the level tools' archives, written from datafile-archive(5)
alone: it lists an archive and extracts it, and shares no code with the C++
layer. Python 3 and its standard library only.

    read_archive.py [--seed N] list ARCHIVE
    read_archive.py [--seed N] extract ARCHIVE DIR

list prints one line per file: its path, a tab, its stored length, a tab and
its content length. extract writes every folder and file under DIR, which
must not hold them yet. Exit status 0, or 1 with a line on standard error
for a damaged archive or a name that is not one plain entry of its folder.
"""
import argparse
import os
import sys
import zlib

DEFAULT_SEED = 0x9E3779B9
SCRAMBLED, COMPRESSED, FOLDER = 0x08, 0x80, 0x01
MAX_DEPTH, MAX_PATH = 16, 1023


class Damaged(Exception):
    pass


def scramble(data, seed):
    """The scrambler: its own inverse, on a unit of len(data) bytes."""
    out = bytearray(data)
    n = len(out)
    key = (~n ^ seed) & 0xFFFFFFFF
    for i in range(0, n - n % 4, 4):
        word = int.from_bytes(out[i:i + 4], "little") ^ key
        out[i:i + 4] = word.to_bytes(4, "little")
        r = key & 31
        key = (((key >> r) | (key << (32 - r))) & 0xFFFFFFFF) ^ ((n - i) & 0xFFFFFFFF)
    return bytes(out)


class Archive:
    def __init__(self, data, seed=DEFAULT_SEED):
        self.data, self.seed = data, seed
        if len(data) < 12:
            raise Damaged("shorter than an archive header")
        self.flags = self.word(0)
        if self.flags & ~(SCRAMBLED | COMPRESSED):
            raise Damaged("flags other than scrambled and compressed")
        self.seen = set()

    def word(self, at, scrambled=False):
        raw = self.part(at, 4)
        return int.from_bytes(scramble(raw, self.seed) if scrambled else raw, "little")

    def part(self, at, length):
        if at + length > len(self.data):
            raise Damaged(f"a part at {at} passes the end of the archive")
        return self.data[at:at + length]

    def block(self, at, count, length):
        """A folder block: (name, is_folder, value, offset) for each entry."""
        if at in self.seen:
            raise Damaged(f"the folder block at {at} is reached twice")
        self.seen.add(at)
        if count * 4 > length:
            raise Damaged(f"the folder block at {at} cannot hold its table")
        plain = scramble(self.part(at, length), self.seed)
        entries = []
        for i in range(count):
            record = int.from_bytes(plain[4 * i:4 * i + 4], "little")
            end = plain.find(b"\0", record + 9)
            if record + 9 >= length or end < 0:
                raise Damaged(f"a record of the folder block at {at} is damaged")
            value = int.from_bytes(plain[record:record + 4], "little")
            offset = int.from_bytes(plain[record + 4:record + 8], "little")
            entries.append((plain[record + 9:end], bool(plain[record + 8] & FOLDER), value,
                            offset))
        return entries

    def walk(self):
        """Every (path, is_folder, value, offset), depth first, paths as bytes."""
        root = self.block(12, self.word(4, True), self.word(8, True))
        yield from self._walk(root, b"", 1)

    def _walk(self, entries, prefix, depth):
        if depth > MAX_DEPTH:
            raise Damaged("the tree is deeper than 16 levels")
        for name, is_folder, value, offset in entries:
            path = prefix + name
            if len(path) > MAX_PATH:
                raise Damaged("a path is longer than 1023 bytes")
            yield path, is_folder, value, offset
            if is_folder:
                sub = self.block(offset + 4, value, self.word(offset, True))
                yield from self._walk(sub, path + b"/", depth + 1)

    def content(self, value, offset):
        stored = self.part(offset, value)
        if self.flags & SCRAMBLED:
            stored = scramble(stored, self.seed)
        if not self.flags & COMPRESSED:
            return stored
        if len(stored) < 4:
            raise Damaged("an envelope is shorter than its length field")
        declared = int.from_bytes(stored[:4], "little")
        stream = zlib.decompressobj()
        try:
            content = stream.decompress(stored[4:])
        except zlib.error as error:
            raise Damaged(f"an envelope is damaged: {error}") from None
        if not stream.eof:
            raise Damaged("an envelope's stream ends before its end")
        if len(content) != declared:
            raise Damaged("an envelope holds another length than it declares")
        return content


def plain_name(name):
    return name not in (b"", b".", b"..") and not any(c in name for c in b"/\\:")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=lambda text: int(text, 0), default=DEFAULT_SEED)
    parser.add_argument("verb", choices=["list", "extract"])
    parser.add_argument("archive")
    parser.add_argument("dir", nargs="?")
    args = parser.parse_args(argv)
    if (args.verb == "extract") != (args.dir is not None):
        parser.error("extract takes ARCHIVE and DIR, list ARCHIVE only")
    with open(args.archive, "rb") as f:
        data = f.read()
    out = sys.stdout.buffer
    try:
        archive = Archive(data, args.seed)
        entries = list(archive.walk())
        for path, is_folder, value, offset in entries:
            if not all(plain_name(part) for part in path.split(b"/")):
                raise Damaged(f"{path!r} is no plain name")
            if args.verb == "list":
                if not is_folder:
                    content = archive.content(value, offset)
                    out.write(path + b"\t%d\t%d\n" % (value, len(content)))
                continue
            target = os.path.join(os.fsencode(args.dir), *path.split(b"/"))
            if is_folder:
                os.makedirs(target)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "xb") as f:
                    f.write(archive.content(value, offset))
    except Damaged as error:
        print(f"read_archive.py: '{args.archive}' is damaged: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
