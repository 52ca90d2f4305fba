"""The archive verbs of the datafile command end to end: pack, list and
cat --mount, with their messages and exit status."""
import os
import unittest
import zlib

from datafile_tool_support import PROGRAM, CommandTestCase, scramble

# A Windows build sees a backslash as a separator, whatever the file system holds.
WINDOWS_PROGRAM = PROGRAM.lower().endswith(".exe")
CONTENT = b"line one\r\nline two\r\n\x00\x1a\xff binary tail" * 20
FORMS = [[], ["--scrambled"], ["--compressed"], ["--scrambled", "--compressed"]]


class ArchiveCommandTestCase(CommandTestCase):
    def make_tree(self, root, files):
        for path, content in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full) or ".", exist_ok=True)
            self.write(full, content)

    def pack(self, archive, tree, *flags):
        result = self.run_tool("pack", *flags, archive, tree)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, b"")

    def expect_failure(self, args, status=1):
        result = self.run_tool(*args)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stdout, b"")
        return result.stderr.decode(errors="replace")


class PackAndCat(ArchiveCommandTestCase):
    def test_packed_files_cat_back_in_every_form(self):
        self.make_tree("tree", {"data/Maps/north.raw": CONTENT, "top.prp": b"top", "e": b""})
        for flags in FORMS:
            with self.subTest(flags):
                self.pack("game.arc", "tree", *flags)
                mount = ["--mount", "game.arc"]
                self.assertEqual(self.cat("DATA\\MAPS\\NORTH.RAW", *mount), CONTENT)
                self.assertEqual(self.cat("top.prp", *mount), b"top")
                self.assertEqual(self.cat("e", *mount), b"")
                # Mapped opens present the bytes as the archive stores them.
                stored = self.cat("data/maps/north.raw", "--mapped", *mount)
                if "--compressed" in flags:
                    plain = scramble(stored) if "--scrambled" in flags else stored
                    self.assertEqual(zlib.decompress(plain[4:]), CONTENT)
                    if "--scrambled" not in flags:
                        self.assertEqual(
                            self.cat("data/maps/north.raw", "--mapped", "--compressed", *mount),
                            CONTENT)
                else:
                    self.assertEqual(stored, scramble(CONTENT) if flags else CONTENT)
                self.assertFalse(os.path.exists("data"))

    def test_mounts_are_searched_in_order_after_the_disk_and_before_oldcrap(self):
        self.make_tree("one", {"x.prp": b"one", "only1": b"1"})
        self.make_tree("two", {"x.prp": b"two", "only2": b"2"})
        self.pack("one.arc", "one")
        self.pack("two.arc", "two", "--scrambled")
        self.assertEqual(self.cat("x.prp", "--mount", "one.arc", "--mount", "two.arc"), b"one")
        result = self.run_tool("cat", "--mount", "two.arc", "x.prp", "--mount", "one.arc")
        self.assertEqual(result.stdout, b"two")
        self.assertEqual(self.cat("only2", "--mount", "one.arc", "--mount", "two.arc"), b"2")
        os.makedirs("OLDCRAP")
        self.write("OLDCRAP/x.prp", b"retired")
        self.write("OLDCRAP/gone", b"retired gone")
        self.assertEqual(self.cat("x.prp", "--mount", "one.arc"), b"one")
        self.assertEqual(self.cat("gone", "--mount", "one.arc"), b"retired gone")
        self.write("x.prp", b"disk")
        self.assertEqual(self.cat("x.prp", "--mount", "one.arc"), b"disk")

    def test_list_prints_paths_and_stored_lengths_in_archive_order(self):
        self.make_tree("tree", {"b.txt": b"bb", "A.txt": b"a", "sub/Inner/deep": b"1234",
                                "_last": b""})
        os.makedirs("tree/emptydir")
        for flags in FORMS:
            with self.subTest(flags):
                self.pack("t.arc", "tree", *flags)
                result = self.run_tool("list", "t.arc")
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().splitlines()
                self.assertEqual([line.split("\t")[0] for line in lines],
                                 ["A.TXT", "B.TXT", "SUB/INNER/DEEP", "_LAST"])
                lengths = [int(line.split("\t")[1]) for line in lines]
                if "--compressed" in flags:
                    self.assertTrue(all(n >= 8 for n in lengths), lengths)
                else:
                    self.assertEqual(lengths, [1, 2, 4, 0])


class Failures(ArchiveCommandTestCase):
    def test_refused_names_leave_no_archive(self):
        cases = {
            "same upper-case name": {"d/read.me": b"1", "d/READ.ME": b"2"},
            "too deep": {"/".join(["d"] * 16) + "/f": b"x"},
        }
        if not WINDOWS_PROGRAM:  # where a backslash can be part of a name
            cases["backslash"] = {"a\\b": b"x"}
        for what, files in cases.items():
            with self.subTest(what):
                self.make_tree(what, files)
                message = self.expect_failure(["pack", "out.arc", what])
                self.assertTrue(message.startswith("datafile pack: '"), message)
                self.assertEqual(len(message.splitlines()), 1, message)
                self.assertIn("no lookup can find" if what != "same upper-case name"
                              else "same upper-case name", message)
                self.assertFalse(os.path.exists("out.arc"))
                self.assertFalse(os.path.exists("out.arc.~0"))

    def test_unwritable_archive_and_missing_tree(self):
        self.make_tree("tree", {"f": b"x"})
        os.makedirs("taken")
        self.assertIn("cannot be written", self.expect_failure(["pack", "no/such/dir.arc", "tree"]))
        self.assertIn("cannot be written", self.expect_failure(["pack", "taken", "tree"]))
        self.assertTrue(os.path.isdir("taken"))
        self.assertIn("is not a directory", self.expect_failure(["pack", "out.arc", "missing"]))
        self.assertEqual(sorted(os.listdir(".")), ["taken", "tree"])

    def test_what_is_no_archive_is_refused_by_list_and_cat(self):
        self.write("short.arc", b"\0" * 11)
        self.write("flags.arc", (0x40).to_bytes(4, "little") + b"\0" * 8)
        for archive, words in (("missing.arc", "cannot be opened: not found"),
                               ("short.arc", "shorter than an archive header"),
                               ("flags.arc", "flags other than scrambled and compressed")):
            with self.subTest(archive):
                self.assertIn(words, self.expect_failure(["list", archive]))
                self.assertIn(words, self.expect_failure(["cat", "--mount", archive, "f"]))

    def test_damaged_archive_lists_what_it_can_and_fails(self):
        self.make_tree("tree", {"a": b"a" * 100, "b": b"b" * 100})
        self.pack("t.arc", "tree")
        self.write("cut.arc", self.read("t.arc")[:-50])
        result = self.run_tool("list", "cut.arc")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [b"A\t100"])
        self.assertIn(b"'cut.arc' is damaged", result.stderr)
        # The file whose bytes were cut is not found; the other one still is.
        self.assertEqual(self.cat("a", "--mount", "cut.arc"), b"a" * 100)
        self.assertIn("cannot open 'b'", self.expect_failure(["cat", "--mount", "cut.arc", "b"]))

    def test_wrong_calls_exit_2(self):
        for args in (["pack"], ["pack", "a.arc"], ["pack", "a", "b", "c"], ["pack", "-z", "a", "b"],
                     ["list"], ["list", "a", "b"], ["list", "--mapped"], ["cat", "x", "--mount"]):
            with self.subTest(args):
                self.assertIn("Usage: datafile", self.expect_failure(args, status=2))


if __name__ == "__main__":
    unittest.main(verbosity=2)
