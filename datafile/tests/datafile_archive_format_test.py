"""The archive format as datafile-archive(5) writes it down: its worked
example against pack's real output, and the page's reader in Python
(datafile/reader/read_archive.py) against the command on the same archives.

SOURCE_DIR  the source tree, for the page and the reader
"""
import os
import re
import subprocess
import sys
import unittest

from datafile_archive_command_test import FORMS, WINDOWS_PROGRAM, ArchiveCommandTestCase
from datafile_extract_test import tree_of
from datafile_tool_support import SEED

SOURCE_DIR = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(SOURCE_DIR, "packaging", "man", "datafile-archive.5.in")
READER = os.path.join(SOURCE_DIR, "datafile", "reader", "read_archive.py")


def example_bytes():
    with open(PAGE, encoding="utf-8") as f:
        page = f.read()
    block = re.search(r'\.\\" example-bytes-begin\n(.*?)\.\\" example-bytes-end', page, re.S)
    rows = re.findall(r"^([0-9a-f]{4})  ([0-9a-f ]+)$", block.group(1), re.M)
    data = b""
    for offset, row in rows:
        assert int(offset, 16) == len(data), offset
        data += bytes.fromhex(row.replace(" ", ""))
    return data


class FormatPage(ArchiveCommandTestCase):
    @unittest.skipIf(SEED != 0x9E3779B9, "the example is for the default seed")
    def test_the_worked_example_is_what_pack_writes(self):
        self.make_tree("ex", {"hi.txt": b"Hello!\n", "d/x": b"abc"})
        self.pack("ex.arc", "ex")
        expected = example_bytes()
        self.assertEqual(len(expected), 76)
        self.assertEqual(self.read("ex.arc"), expected)


class PythonReader(ArchiveCommandTestCase):
    def reader(self, *args):
        return subprocess.run([sys.executable, READER, "--seed", hex(SEED), *args],
                              capture_output=True, timeout=120)

    def test_the_reader_lists_and_extracts_what_pack_wrote(self):
        files = {"data/Maps/north.raw": bytes(range(256)) * 50, "top.prp": b"top",
                 "e": b"", "deep/a/b/c/d": b"deep"}
        if not WINDOWS_PROGRAM:
            files["z\xe9t"] = b"high"
        self.make_tree("tree", files)
        os.makedirs("tree/empty")
        for flags in FORMS:
            with self.subTest(flags):
                self.pack("t.arc", "tree", *flags)
                listed = self.reader("list", "t.arc")
                self.assertEqual(listed.returncode, 0, listed.stderr)
                records = self.run_tool("list", "--null", "t.arc").stdout.split(b"\0")[:-1]
                ours = [r.split(b"\t", 3) for r in records]
                self.assertEqual(listed.stdout.splitlines(),
                                 [path + b"\t" + stored + b"\t" + content
                                  for stored, content, _, path in ours])
                out = "py" + "".join(flags)
                extracted = self.reader("extract", "t.arc", out)
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                self.assertEqual(self.run_tool("extract", "t.arc", "c" + out).returncode, 0)
                self.assertEqual(tree_of(out), tree_of("c" + out))
                self.assertIn("DATA/MAPS/NORTH.RAW", tree_of(out))

    def test_the_reader_refuses_a_damaged_archive(self):
        self.make_tree("tree", {"a": b"a" * 1000})
        self.pack("t.arc", "tree", "--compressed")
        self.write("cut.arc", self.read("t.arc")[:-3])
        result = self.reader("list", "cut.arc")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"is damaged", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
