"""The archive verbs of the datafile command end to end: pack, list and
cat --mount, with their messages and exit status."""
import os
import subprocess
import unittest
import zlib

from datafile_tool_support import TRY_HELP, LAUNCHER, PROGRAM, CommandTestCase, scramble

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


class ClosedStandardStreams(ArchiveCommandTestCase):
    """Started with standard streams closed, as cron jobs and daemons may be,
    pack -v still writes its archive whole: no file takes a closed stream's
    place, so none of the -v lines lands in the archive."""

    def run_closed(self, closed, *args):
        def close():
            for fd in closed:
                os.close(fd)
        return subprocess.run(LAUNCHER + [PROGRAM, *args], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=close, timeout=120).returncode

    def test_pack_v_with_closed_streams_writes_the_archive_whole(self):
        files = {"a": CONTENT, "b": b"hello\n", "sub/c": b"x" * 5000}
        self.make_tree("tree", files)
        # Under Wine standard output alone (Wine itself hangs when two of the
        # three are closed), and one form, for the time a Wine run takes.
        if LAUNCHER:
            closed_sets, forms = ((1,),), ([],)
        else:
            closed_sets, forms = ((1,), (2,), (0,), (0, 1, 2)), ([], ["--compressed"])
        for flags in forms:
            self.pack("clean.arc", "tree", *flags)
            for closed in closed_sets:
                with self.subTest(closed=closed, flags=flags):
                    self.assertEqual(self.run_closed(closed, "pack", "-v", *flags, "t.arc", "tree"),
                                     0)
                    # No -v line in it: the very archive a plain pack writes.
                    self.assertEqual(self.read("t.arc"), self.read("clean.arc"))
                    result = self.run_tool("test", "t.arc")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(sorted(os.listdir(".")), ["clean.arc", "t.arc", "tree"])
                    os.remove("t.arc")
        self.assertEqual(self.cat("sub/c", "--mount", "clean.arc"), files["sub/c"])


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

    def test_a_file_its_form_cannot_hold_stops_pack_before_anything_is_written(self):
        # Sparse files: the walk knows each size before a byte is read, and
        # the refusal comes before that.
        gib = 1 << 30
        cases = (
            (["--scrambled"], 2 * gib, "2147483647 bytes, the most a scrambled file"),
            (["--compressed"], 4090445211, "4090445210 bytes, the most a compressed file"),
            (["--scrambled", "--compressed"], 4 * gib - 1,
             "4090445210 bytes, the most a compressed file"),
        )
        self.make_tree("tree", {"a.prp": b"small"})
        big = os.path.join("tree", "big.bin")
        try:
            with open(big, "wb") as f:
                f.truncate(4 * gib)
            sparse = os.stat(big).st_blocks * 512 < gib
        except (OSError, AttributeError):
            sparse = False
        os.remove(big)
        if not sparse:
            self.skipTest("this file system keeps no sparse files")
        self.write("old.arc", b"the old archive")
        os.mkdir("tmp")
        # Under Wine the temporary directory is Wine's own.
        env = None if WINDOWS_PROGRAM else dict(os.environ, TMPDIR=os.path.abspath("tmp"))
        for flags, length, limit in cases:
            with open(big, "wb") as f:
                f.truncate(length)
            for archive in ("old.arc", "new.arc", "-"):
                with self.subTest(flags=flags, archive=archive):
                    result = subprocess.run(LAUNCHER + [PROGRAM, "pack", *flags, archive, "tree"],
                                            capture_output=True, timeout=120, env=env)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode().splitlines(),
                                     [f"datafile pack: cannot write '{archive}': "
                                      f"'{big}' holds more than {limit} can hold"])
                    self.assertEqual(sorted(os.listdir(".")), ["old.arc", "tmp", "tree"])
                    self.assertEqual(self.read("old.arc"), b"the old archive")
                    self.assertEqual(os.listdir("tmp"), [])
                    self.assertEqual(sorted(os.listdir("tree")), ["a.prp", "big.bin"])

    def test_wrong_calls_exit_2(self):
        for args in (["pack"], ["pack", "a.arc"], ["pack", "a", "b", "c"], ["pack", "-z", "a", "b"],
                     ["list"], ["list", "a", "b"], ["list", "--mapped"], ["cat", "x", "--mount"]):
            with self.subTest(args):
                lines = self.expect_failure(args, status=2).splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[0].startswith("datafile "), lines)
                self.assertEqual(lines[1], TRY_HELP)


def word(value):
    return value.to_bytes(4, "little")


def plain_block(records):
    """A directory block: the offset table, then (count or length, offset,
    flags, name) records, each name with its terminator."""
    table, body = b"", b""
    for value, offset, flags, name in records:
        table += word(4 * len(records) + len(body))
        body += word(value) + word(offset) + bytes([flags]) + name + b"\0"
    return table + body


def hand_archive(count, root_block, rest=b""):
    return (word(0) + scramble(word(count)) + scramble(word(len(root_block))) +
            scramble(root_block) + rest)


class HostileInput(ArchiveCommandTestCase):
    def test_list_escapes_what_would_break_its_lines(self):
        names = [b"A\tB", b"C\nD", b"E\\F", b"G\rH"]
        root = plain_block([(1, 0, 0, name) for name in names])
        at = 12 + len(root)
        root = plain_block([(1, at, 0, name) for name in names])
        self.write("odd.arc", hand_archive(len(names), root, b"x"))
        result = self.run_tool("list", "odd.arc")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["A\\tB\t1", "C\\nD\t1", "E\\\\F\t1", "G\\rH\t1"])

    def test_list_of_directories_sharing_one_block_stops_as_damaged(self):
        # Every level's ten directories share the next level's block: 10^14
        # paths unless a block reached twice ends the listing.
        levels = 14
        sizes = [len(plain_block([(10, 0, 1, b"D")] * 10))] * levels + [
            len(plain_block([(1, 0, 0, b"F")]))]
        headers = [12 + sizes[0]]
        for size in sizes[1:]:
            headers.append(headers[-1] + 4 + size)
        blocks = []
        for level in range(levels):
            count = 1 if level + 1 == levels else 10
            blocks.append(plain_block([(count, headers[level], 1, b"D")] * 10))
        blocks.append(plain_block([(1, headers[-1], 0, b"F")]))
        rest = b"".join(scramble(word(len(b))) + scramble(b) for b in blocks[1:])
        self.write("shared.arc", hand_archive(10, blocks[0], rest + b"x"))
        self.assertLess(os.path.getsize("shared.arc"), 3000)
        result = self.run_tool("list", "shared.arc")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stdout.splitlines()), 1)
        self.assertEqual(result.stderr.splitlines(), [b"datafile list: 'shared.arc' is damaged"])

    def test_double_dash_ends_the_options(self):
        self.make_tree("-tree", {"-f": b"dash"})
        result = self.run_tool("pack", "--", "-t.arc", "-tree")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.run_tool("list", "--", "-t.arc").stdout.splitlines(), [b"-F\t4"])
        self.assertEqual(self.run_tool("put", "--", "-new", stdin=b"n").returncode, 0)
        self.assertEqual(self.read("-new"), b"n")
        result = self.run_tool("cat", "--mount", "-t.arc", "--", "-f")
        self.assertEqual((result.returncode, result.stdout), (0, b"dash"), result.stderr)
        result = self.run_tool("cat", "--", "-new")
        self.assertEqual((result.returncode, result.stdout), (0, b"n"), result.stderr)
        # Without "--" it is the short options -n, -e and -w, the first unknown.
        self.assertIn("unknown option '-n'", self.expect_failure(["cat", "-new"], status=2))

    @unittest.skipIf(WINDOWS_PROGRAM, "symbolic links of the host are not Windows links")
    def test_pack_refuses_a_link_that_leads_outside_the_tree(self):
        self.make_tree("tree", {"inside": b"in", "sub/f": b"f"})
        self.write("secret", b"outside")
        os.symlink(os.path.abspath("secret"), "tree/out")
        message = self.expect_failure(["pack", "t.arc", "tree"])
        self.assertEqual(message,
                         "datafile pack: 'tree/out' is a symbolic link that leads outside the "
                         "directory being packed\n")
        self.assertFalse(os.path.exists("t.arc"))
        os.remove("tree/out")
        os.symlink("../inside", "tree/sub/in")
        self.pack("t.arc", "tree")
        self.assertEqual(self.cat("sub/in", "--mount", "t.arc"), b"in")


if __name__ == "__main__":
    unittest.main(verbosity=2)
