"""extract, test and the long listing end to end, on archives packed by the
command and on hostile ones made by hand."""
import os
import unittest
import zlib

from datafile_archive_command_test import (FORMS, WINDOWS_PROGRAM, ArchiveCommandTestCase,
                                           hand_archive, plain_block, word)
from datafile_tool_support import scramble

CONTENT = bytes(range(256)) * 40


def tree_of(root):
    """Every path under root ('/'-separated) with the bytes of each file, or
    None for a directory."""
    found = {}
    for parent, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(parent, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if os.path.isdir(full):
                found[rel] = None
            else:
                with open(full, "rb") as f:
                    found[rel] = f.read()
    return found


def one_file_archive(name, content=b"x", flags=0):
    """An archive of one file stored under `name` (bytes), plain."""
    root = plain_block([(len(content), 0, 0, name)])
    root = plain_block([(len(content), 12 + len(root), 0, name)])
    return word(flags) + hand_archive(1, root, content)[4:]


class Extract(ArchiveCommandTestCase):
    def test_pack_then_extract_gives_the_tree_back_in_every_form(self):
        self.make_tree("tree", {"data/Maps/north.raw": CONTENT, "top.prp": b"top", "e": b""})
        os.makedirs("tree/empty/inner")
        expected = {"DATA": None, "DATA/MAPS": None, "DATA/MAPS/NORTH.RAW": CONTENT,
                    "TOP.PRP": b"top", "E": b"", "EMPTY": None, "EMPTY/INNER": None}
        for flags in FORMS:
            with self.subTest(flags):
                self.pack("t.arc", "tree", *flags)
                out = "out" + "".join(flags)
                result = self.run_tool("extract", "t.arc", out)
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, b""))
                self.assertEqual(tree_of(out), expected)
        # The working directory by default; the layer's forms on request.
        os.makedirs("here")
        os.chdir("here")
        result = self.run_tool("extract", "--scrambled", "--compressed", "../t.arc")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.cat("TOP.PRP", "--scrambled", "--compressed"), b"top")
        stored = self.read("TOP.PRP")
        self.assertEqual(zlib.decompress(scramble(stored)[4:]), b"top")

    def test_names_after_dir_extract_just_those(self):
        self.make_tree("tree", {"a/x": b"1", "a/y": b"2", "b/z": b"3", "c": b"4"})
        self.pack("t.arc", "tree")
        result = self.run_tool("extract", "t.arc", "out", "a\\X", "B/", "c")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree_of("out"), {"A": None, "A/X": b"1", "B": None, "B/Z": b"3",
                                          "C": b"4"})
        message = self.expect_failure(["extract", "t.arc", "out2", "a", "nothing"])
        self.assertEqual(message.splitlines(), ["datafile extract: 'nothing' is not in 't.arc'"])
        self.assertFalse(os.path.exists("out2"))

    def test_existing_files_are_kept_unless_forced(self):
        self.make_tree("tree", {"a": b"new a", "b": b"new b"})
        self.pack("t.arc", "tree")
        self.make_tree("out", {"A": b"mine"})
        message = self.expect_failure(["extract", "t.arc", "out"])
        self.assertIn("'out/A' exists: left as it is (--force replaces it)", message)
        self.assertEqual(tree_of("out"), {"A": b"mine", "B": b"new b"})
        result = self.run_tool("extract", "--force", "t.arc", "out")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree_of("out"), {"A": b"new a", "B": b"new b"})
        os.makedirs("out2/A")
        self.assertIn("'out2/A' exists and is not a regular file",
                      self.expect_failure(["extract", "--force", "t.arc", "out2"]))

    def test_verbose_lists_each_file_with_its_sizes(self):
        self.make_tree("tree", {"a": b"12345", "d/b": b""})
        self.pack("t.arc", "tree", "--compressed")
        result = self.run_tool("extract", "-v", "t.arc", "out")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual([line.split("\t")[0] for line in lines], ["A", "D/B"])
        self.assertTrue(lines[0].startswith("A\t5 -> "), lines)
        # No terminal: no progress line.
        self.assertEqual(result.stderr, b"")


class HostileArchives(ArchiveCommandTestCase):
    def expect_refused(self, archive, words):
        self.write("bad.arc", archive)
        os.makedirs("out", exist_ok=True)
        before = sorted(os.listdir("."))
        message = self.expect_failure(["extract", "bad.arc", "out"])
        self.assertIn(words, message)
        self.assertIn("nothing extracted", message)
        self.assertEqual(os.listdir("out"), [])
        self.assertEqual(sorted(os.listdir(".")), before)
        return message

    def test_every_hostile_name_is_refused_by_extract_and_damage_to_test(self):
        # A name that pack never writes and no lookup can use: extract takes
        # none of the archive, test calls it damage and names it.
        names = [b"..", b".", b"", b"../X", b"/ETC/X", b"A/B", b"A\\B", b"..\\X", b"C:X",
                 b"C:\\X", b"\\\\SERVER\\SHARE", b"lower"]
        if WINDOWS_PROGRAM:
            names += [b"...", b"X.", b"X ", b"CON", b"NUL.TXT", b"A*B"]
        twice = plain_block([(1, 0, 0, b"A"), (1, 0, 0, b"A")])
        twice = plain_block([(1, 12 + len(twice), 0, b"A"), (1, 12 + len(twice), 0, b"A")])
        archives = [(name, one_file_archive(name)) for name in names]
        archives.append((b"A", hand_archive(2, twice, b"x")))  # the same name twice
        for name, archive in archives:
            with self.subTest(name):
                self.expect_refused(archive, "nothing extracted")
                message = self.expect_failure(["test", "bad.arc"])
                self.assertIn("'%s' " % name.decode(), message)
                self.assertTrue(message.splitlines()[-1].endswith("is damaged: 1 damaged entry"),
                                message)
        # Each kind says what is wrong with it.
        self.assertIn("which is no name a file can safely have here",
                      self.expect_refused(one_file_archive(b".."), "'..'"))
        self.assertIn("has a lower-case letter in its name, which no lookup finds",
                      self.expect_refused(one_file_archive(b"lower"), "'lower'"))
        self.assertIn("has the same name as an earlier entry of its directory",
                      self.expect_refused(hand_archive(2, twice, b"x"), "'A'"))

    def test_a_directory_entry_named_dot_dot_is_refused(self):
        inner = plain_block([(1, 0, 0, b"X")])
        root = plain_block([(1, 0, 1, b"..")])
        header = 12 + len(root)
        root = plain_block([(1, header, 1, b"..")])
        rest = scramble(word(len(inner)))
        inner = plain_block([(1, header + 4 + len(inner), 0, b"X")])
        self.expect_refused(hand_archive(1, root, rest + scramble(inner) + b"x"), "'..'")

    def test_negative_entry_counts_are_damage_to_test_list_and_extract(self):
        # Every file below such a directory is out of reach of the lookup,
        # which scans none of its entries.
        root = plain_block([(1, 0, 0, b"F")])
        root = plain_block([(1, 12 + len(root), 0, b"F")])
        for count in (0xFF000003, 0x80000003, 0xFFFFFFFF):
            with self.subTest(hex(count)):
                self.write("neg.arc", hand_archive(count, root, b"x"))
                self.assertEqual(self.run_tool("cat", "--mount", "neg.arc", "F").returncode, 1)
                self.assertIn("its root directory's entry count is negative as a signed number",
                              self.expect_failure(["test", "neg.arc"]))
                result = self.run_tool("list", "neg.arc")
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn(b"is damaged", result.stderr)
                self.expect_refused(hand_archive(count, root, b"x"),
                                    "its root directory's entry count is negative")
        # A subdirectory's count, in its record.
        self.make_tree("tree", {"d/x": b"1", "y": b"2"})
        self.pack("t.arc", "tree")
        data = bytearray(self.read("t.arc"))
        block = bytearray(scramble(bytes(data[12:12 + int.from_bytes(
            scramble(bytes(data[8:12])), "little")])))
        at = int.from_bytes(block[0:4], "little")  # D's record comes first
        block[at:at + 4] = word(0x80000001)
        data[12:12 + len(block)] = scramble(bytes(block))
        self.write("sub.arc", bytes(data))
        self.assertIn("'D' its entry count is negative as a signed number",
                      self.expect_failure(["test", "sub.arc"]))

    def test_damaged_directories_stop_before_anything_is_written(self):
        self.make_tree("tree", {"a": b"a" * 100, "sub/b": b"b" * 100})
        self.pack("t.arc", "tree")
        whole = self.read("t.arc")
        self.expect_refused(whole[:30], "is damaged")
        self.expect_refused(whole[:12] + bytes(len(whole) - 12), "is damaged")

    def test_each_damaged_file_is_named_and_every_intact_one_written(self):
        # As tar and unzip do: the run goes on past a damaged file and fails
        # at the end.
        files = {"%04d" % i: b"%d" % i * 50 for i in range(30)}
        self.make_tree("tree", files)
        self.pack("t.arc", "tree", "--compressed")
        data = bytearray(self.read("t.arc"))
        listing = self.run_tool("list", "--null", "t.arc").stdout.split(b"\0")[:-1]
        stored = [int(record.split(b"\t")[0]) for record in listing]
        starts, at = [], len(data) - sum(stored)
        for length in stored:
            starts.append(at)
            at += length
        for damaged in (3, 17):
            data[starts[damaged] + 8] ^= 0xFF  # inside the zlib stream
        self.write("bad.arc", bytes(data))
        message = self.expect_failure(["extract", "bad.arc", "out"])
        self.assertEqual(message.splitlines(), [
            "datafile extract: 'bad.arc' is damaged: '0003' has a damaged envelope",
            "datafile extract: 'bad.arc' is damaged: '0017' has a damaged envelope"])
        expected = {name: content for name, content in files.items()
                    if name not in ("0003", "0017")}
        self.assertEqual(tree_of("out"), expected)
        # A file whose stored bytes pass the end: named, the others written.
        self.write("cut.arc", self.read("t.arc")[:-10])
        message = self.expect_failure(["extract", "cut.arc", "out2"])
        self.assertEqual(message.splitlines(), [
            "datafile extract: 'cut.arc' is damaged: '0029' its stored bytes pass the end of "
            "the archive"])
        self.assertEqual(len(tree_of("out2")), 29)

    @unittest.skipIf(WINDOWS_PROGRAM, "a Windows path of the ANSI calls ends at 260 bytes")
    def test_names_of_255_bytes_extract_into_any_dir(self):
        name = "N" * 251 + ".TXT"
        self.make_tree("tree", {name: b"long", "D" * 255 + "/" + name: b"deeper"})
        self.pack("t.arc", "tree")
        self.assertEqual(self.run_tool("test", "t.arc").returncode, 0)
        deep = os.path.join(*["x" * 200] * 3)
        os.makedirs(deep)
        result = self.run_tool("extract", "t.arc", deep)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(tree_of(deep), {name: b"long", "D" * 255: None,
                                         "D" * 255 + "/" + name: b"deeper"})

    @unittest.skipIf(WINDOWS_PROGRAM, "symbolic links of the host are not Windows links")
    def test_nothing_is_written_through_a_link_in_dir(self):
        self.make_tree("tree", {"sub/f": b"from the archive", "g": b"g"})
        self.pack("t.arc", "tree")
        os.makedirs("outside")
        os.makedirs("out")
        os.symlink(os.path.abspath("outside"), "out/SUB")
        message = self.expect_failure(["extract", "t.arc", "out"])
        self.assertIn("'out/SUB' is a symbolic link: nothing is written through it", message)
        self.assertEqual(os.listdir("outside"), [])
        # A link where a file goes is replaced by the file only with --force,
        # and what it leads to stays as it was.
        self.write("outside/g", b"target")
        os.remove("out/SUB")
        os.remove("out/G")
        os.symlink(os.path.abspath("outside/g"), "out/G")
        self.assertIn("'out/G' exists", self.expect_failure(["extract", "t.arc", "out"]))
        result = self.run_tool("extract", "--force", "t.arc", "out")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.islink("out/G"))
        self.assertEqual(self.read("out/G"), b"g")
        self.assertEqual(self.read("outside/g"), b"target")


class TestVerb(ArchiveCommandTestCase):
    def test_a_whole_archive_passes_silently(self):
        self.make_tree("tree", {"a": CONTENT, "d/b": b"", "d/e/c": b"c"})
        for flags in FORMS:
            with self.subTest(flags):
                self.pack("t.arc", "tree", *flags)
                result = self.run_tool("test", "t.arc")
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, b""))

    def test_each_damaged_entry_is_reported_by_name(self):
        self.make_tree("tree", {"a": CONTENT, "b": CONTENT, "c": CONTENT, "d/x": CONTENT})
        self.pack("t.arc", "tree", "--compressed")
        data = bytearray(self.read("t.arc"))
        listing = self.run_tool("list", "--null", "t.arc").stdout.split(b"\0")[:-1]
        stored = [int(record.split(b"\t")[0]) for record in listing]
        starts, at = [], len(data) - sum(stored)
        for length in stored:
            starts.append(at)
            at += length
        data[starts[0] + 10] ^= 0x55  # A: inside the stream
        data[starts[2]:starts[2] + 4] = word(len(CONTENT) + 1)  # C: the length field lies
        self.write("bad.arc", bytes(data))
        message = self.expect_failure(["test", "bad.arc"])
        self.assertEqual(message.splitlines(), [
            "datafile test: 'bad.arc': 'A' has a damaged envelope",
            "datafile test: 'bad.arc': 'C' holds less content than its envelope's length "
            "field says",
            "datafile test: 'bad.arc' is damaged: 2 damaged entries"])
        cut = self.read("t.arc")[:-100]
        self.write("cut.arc", cut)
        self.assertIn("'D/X' its stored bytes pass the end of the archive",
                      self.expect_failure(["test", "cut.arc"]))


class ByteFlipSweep(ArchiveCommandTestCase):
    """Every byte of one small compressed archive flipped in turn: test's
    verdict against whether what a lookup returns changed."""

    FILES = {"a.txt": b"hello world\n" * 3, "sub/b.bin": bytes(range(40)),
             "sub/deep/c": b"c" * 50, "e": b""}

    def lookups(self, archive):
        return [(result.returncode, result.stdout) for result in
                (self.run_tool("cat", "--mount", archive, path.upper()) for path in self.FILES)]

    def test_test_catches_every_flip_that_changes_a_lookup_but_a_rename(self):
        self.make_tree("tree", self.FILES)
        self.pack("t.arc", "tree", "--compressed")
        whole = self.read("t.arc")
        before = self.lookups("t.arc")
        listing = self.run_tool("list", "--long", "t.arc").stdout.splitlines()
        # Under Wine every run takes long: a sample of the bytes.
        step = 7 if WINDOWS_PROGRAM else 1
        caught = unchanged = missed = 0
        for at in range(0, len(whole), step):
            flipped = bytearray(whole)
            flipped[at] ^= 0xFF
            self.write("f.arc", bytes(flipped))
            if self.run_tool("test", "f.arc").returncode != 0:
                caught += 1
                continue
            if self.lookups("f.arc") == before:
                unchanged += 1
                continue
            missed += 1
            # What test passes is an archive pack could have written: the
            # flip renamed one entry, a byte of its name (no checksum tells
            # the new name from the old), and all else is as it was.
            now = self.run_tool("list", "--long", "f.arc").stdout.splitlines()
            self.assertEqual(len(now), len(listing), at)
            for old, new in zip(listing, now):
                self.assertEqual(old.split()[:3], new.split()[:3], at)
                old_path, new_path = old.split(None, 3)[3], new.split(None, 3)[3]
                self.assertEqual(len(old_path), len(new_path), at)
                self.assertLessEqual(sum(a != b for a, b in zip(old_path, new_path)), 1, at)
        print("\nbyte-flip sweep: %d flips, %d caught, %d unchanged, %d missed (renames)"
              % (caught + unchanged + missed, caught, unchanged, missed))


class PackWalk(ArchiveCommandTestCase):
    def test_an_archive_inside_its_tree_is_left_out_and_said_so(self):
        self.make_tree("t", {"a": b"a"})
        for run in range(2):
            with self.subTest(run):
                result = self.run_tool("pack", "t/arc.dat", "t")
                self.assertEqual(result.returncode, 0, result.stderr)
                notes = result.stderr.decode().splitlines()
                self.assertEqual(notes, [] if run == 0 else [
                    "datafile pack: 't/arc.dat' is left out: it is the archive being written"])
                self.assertEqual(self.run_tool("list", "t/arc.dat").stdout.splitlines(),
                                 [b"A\t1"])

    @unittest.skipIf(WINDOWS_PROGRAM, "Windows names do not differ in letter case alone")
    def test_every_clash_is_reported_in_one_run(self):
        self.make_tree("t", {"a": b"1", "A": b"2", "d/x": b"3", "d/X": b"4"})
        message = self.expect_failure(["pack", "out.arc", "t"])
        self.assertEqual(message.splitlines(), [
            "datafile pack: 't/a' has the same upper-case name as 't/A'",
            "datafile pack: 't/d/x' has the same upper-case name as 't/d/X'"])
        self.assertFalse(os.path.exists("out.arc"))

    def test_jobs_must_be_a_count(self):
        self.make_tree("t", {"a": b"1"})
        for value in ("0", "x", "", "1025"):
            with self.subTest(value):
                self.assertIn("--jobs takes a number from 1 to 1024",
                              self.expect_failure(["pack", "--jobs", value, "o.arc", "t"], 2))
        result = self.run_tool("pack", "--jobs=3", "--compressed", "o.arc", "t")
        self.assertEqual(result.returncode, 0, result.stderr)


class LongList(ArchiveCommandTestCase):
    def test_long_and_null_forms_give_both_lengths_and_the_flags(self):
        self.make_tree("tree", {"a": CONTENT, "tab\there": b"t"} if not WINDOWS_PROGRAM
                       else {"a": CONTENT, "b": b"t"})
        second = "TAB\\tHERE" if not WINDOWS_PROGRAM else "B"
        for flags, letters in (([], "-"), (["--scrambled"], "s"), (["--compressed"], "c"),
                               (["--scrambled", "--compressed"], "sc")):
            with self.subTest(flags):
                self.pack("t.arc", "tree", *flags)
                plain = self.run_tool("list", "t.arc").stdout.decode().splitlines()
                stored = [int(line.rsplit("\t", 1)[1]) for line in plain]
                result = self.run_tool("list", "--long", "t.arc")
                self.assertEqual(result.returncode, 0, result.stderr)
                rows = [line.split(None, 3) for line in result.stdout.decode().splitlines()]
                self.assertEqual(rows, [[str(stored[0]), str(len(CONTENT)), letters, "A"],
                                        [str(stored[1]), "1", letters, second]])
                records = self.run_tool("list", "--null", "t.arc").stdout.split(b"\0")
                self.assertEqual(records[-1], b"")
                self.assertEqual(records[1].split(b"\t", 3)[1:],
                                 [b"1", letters.encode(), b"TAB\tHERE" if not WINDOWS_PROGRAM
                                  else b"B"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
