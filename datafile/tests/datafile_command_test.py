"""The datafile command end to end: its verbs, messages and exit status."""
import os
import subprocess
import unittest

from datafile_tool_support import LAUNCHER, PROGRAM, TRY_HELP, CommandTestCase

CONTENT = b"line one\r\nline two\r\n\x00\x1a\xff binary tail"
FORMS = [[], ["--scrambled"], ["--compressed"], ["--scrambled", "--compressed"]]


class Usage(CommandTestCase):
    def test_help_prints_the_usage_and_succeeds(self):
        for args in (["--help"], ["cat", "--help"], ["put", "x", "--help"]):
            with self.subTest(args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 0)
                self.assertIn(b"Usage: datafile", result.stdout)
                # Synopses are broken between options to fit 79 columns.
                usage = b" ".join(result.stdout.split())
                self.assertIn(b"datafile cat [--scrambled] [--compressed] [--mapped] "
                              b"[--mount ARCHIVE]... [--] NAME", usage)
                self.assertIn(b"datafile put [--scrambled] [--compressed] [--] NAME", usage)
                self.assertTrue(all(len(line) <= 79 for line in result.stdout.splitlines()
                                    if line.startswith(b"  datafile ")))
        self.assertFalse(os.path.exists("x"))

    def test_version_prints_the_name_and_the_project_version(self):
        result = self.run_tool("--version")
        self.assertEqual(result.returncode, 0)
        expected = "datafile " + os.environ["DATAFILE_VERSION"]
        self.assertEqual(result.stdout.decode().rstrip("\r\n"), expected)
        self.assertEqual(result.stderr, b"")

    def test_wrong_calls_say_what_is_wrong_and_where_the_usage_is(self):
        for args, what in (([], "datafile: VERB is missing"),
                           (["frobnicate", "x"], "datafile: unknown verb 'frobnicate'"),
                           (["cat"], "datafile cat: NAME is missing"),
                           (["cat", "a", "b"], "datafile cat: one NAME only"),
                           (["cat", "--bogus", "a"], "datafile cat: unknown option '--bogus'"),
                           (["put", "--mapped", "a"], "datafile put: unknown option '--mapped'"),
                           (["put"], "datafile put: NAME is missing"),
                           (["-x"], "datafile: unknown option '-x'"),
                           (["--version", "x"], "datafile: --version takes no VERB")):
            with self.subTest(args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode().splitlines(), [what, TRY_HELP])
        self.assertEqual(os.listdir("."), [])


class CatAndPut(CommandTestCase):
    def test_put_then_cat_gives_the_bytes_back_in_every_form(self):
        for flags in FORMS:
            with self.subTest(flags):
                self.put("dir/sub/level.prp", CONTENT, *flags)
                self.assertEqual(self.cat("dir/sub/level.prp", *flags), CONTENT)
                stored = self.read("dir/sub/level.prp")
                self.assertEqual(stored == CONTENT, flags == [])
                if "--scrambled" not in flags:
                    self.assertEqual(self.cat("dir/sub/level.prp", "--mapped", *flags), CONTENT)

    def test_put_replaces_a_longer_file_entirely(self):
        for flags in FORMS:
            with self.subTest(flags):
                self.write("f.dat", b"x" * 10000)
                self.put("f.dat", b"short", *flags)
                self.assertEqual(self.cat("f.dat", *flags), b"short")
                if flags == []:
                    self.assertEqual(self.read("f.dat"), b"short")

    def test_put_of_nothing_leaves_an_empty_file(self):
        for flags in FORMS:
            with self.subTest(flags):
                self.put("empty.dat", b"", *flags)
                self.assertEqual(self.read("empty.dat"), b"")
                self.assertEqual(self.cat("empty.dat", *flags), b"")

    def test_cat_restores_a_retired_copy(self):
        os.makedirs("OLDCRAP/maps")
        self.write("OLDCRAP/maps/old.prp", CONTENT)
        self.assertEqual(self.cat("maps/old.prp"), CONTENT)
        self.assertEqual(self.read("maps/old.prp"), CONTENT)
        self.assertFalse(os.path.exists("OLDCRAP/maps/old.prp"))


class Failures(CommandTestCase):
    def expect_failure(self, args, stdin=b""):
        result = self.run_tool(*args, stdin=stdin)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("datafile "), lines[0])
        return lines[0]

    def test_failed_opens_exit_1_with_one_line_that_says_why(self):
        self.write("plain.txt", b"not an envelope at all")
        self.write("empty.dat", b"")
        os.mkdir("folder")
        for args, why in ((["missing.prp"], "not found"),
                          (["--compressed", "plain.txt"], "not a compressed envelope"),
                          (["--compressed", "--mapped", "plain.txt"], "not a compressed envelope"),
                          (["--mapped", "empty.dat"], "not a file that can be mapped"),
                          (["folder"], "access denied"),
                          (["n" * 300], "name longer than 247 bytes")):
            with self.subTest(args):
                self.assertEqual(self.expect_failure(["cat", *args]),
                                 f"datafile cat: cannot open '{args[-1]}': {why}")
        self.assertEqual(self.read("plain.txt"), b"not an envelope at all")

    def test_put_that_cannot_replace_the_file_exits_1_and_keeps_it(self):
        os.mkdir("folder")
        self.assertEqual(self.expect_failure(["put", "folder"], stdin=CONTENT),
                         "datafile put: cannot replace 'folder': access denied")
        self.assertTrue(os.path.isdir("folder"))
        self.assertEqual(self.expect_failure(["put", "n" * 300], stdin=CONTENT),
                         f"datafile put: cannot replace '{'n' * 300}': name longer than 247 bytes")

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs a device that is always full")
    def test_cat_into_a_full_device_fails(self):
        self.write("f.dat", CONTENT)
        with open("/dev/full", "wb") as full:
            result = self.run_tool_to(full, "cat", "f.dat")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot write standard output", result.stderr)


# Runs that need several GiB of memory and disk; set LEVELTOOLS_BIG_TESTS=1 to run them.
BIG_TESTS = os.environ.get("LEVELTOOLS_BIG_TESTS") == "1"
GIB = 1 << 30


class SizeLimits(CommandTestCase):
    def put_file(self, name, source, *flags):
        with open(source, "rb") as stdin:
            return subprocess.run(LAUNCHER + [PROGRAM, "put", *flags, name], stdin=stdin,
                                  capture_output=True, timeout=600)

    def sparse(self, name, length):
        with open(name, "wb") as f:
            f.truncate(length)

    def test_a_size_the_form_cannot_hold_is_refused_before_anything_is_written(self):
        # Sparse inputs: the size is known before a byte is read.
        for flags, length, limit in (
                (["--scrambled"], 2 * GIB, "2147483647 bytes, the most a scrambled file"),
                ([], 4 * GIB, "4294967295 bytes, the most a file"),
                (["--compressed"], 4090445211, "4090445210 bytes, the most a compressed file"),
                (["--compressed", "--scrambled"], 4 * GIB - 1,
                 "4090445210 bytes, the most a compressed file")):
            with self.subTest(flags):
                self.sparse("input.bin", length)
                result = self.put_file("big.dat", "input.bin", *flags)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode().splitlines(),
                                 ["datafile put: cannot write 'big.dat': standard input holds "
                                  f"more than {limit} can hold"])
                self.assertEqual(sorted(os.listdir(".")), ["input.bin"])

    @unittest.skipUnless(BIG_TESTS, "needs about 9 GiB of memory and 6 GiB of disk")
    def test_sizes_up_to_the_limits_are_stored(self):
        for flags, length in (([], 4 * GIB - 1), (["--scrambled"], 2 * GIB - 1)):
            with self.subTest(flags):
                with open("input.bin", "wb") as f:
                    f.seek(length - 4)
                    f.write(b"tail")
                result = self.put_file("big.dat", "input.bin", *flags)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.path.getsize("big.dat"), length)
                with open("big.dat", "rb") as f:
                    f.seek(length - 4)
                    stored_tail = f.read()
                self.assertEqual(stored_tail == b"tail", flags == [])
                with open("out.bin", "wb") as out:
                    result = self.run_tool_to(out, "cat", *flags, "big.dat")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open("out.bin", "rb") as f:
                    f.seek(length - 4)
                    self.assertEqual(f.read(), b"tail")
                for name in ("input.bin", "big.dat", "out.bin"):
                    os.remove(name)


class MappedFileCutShort(CommandTestCase):
    @unittest.skipIf(PROGRAM.lower().endswith(".exe"),
                     "Windows keeps a mapped file from being shortened")
    def test_cat_mapped_of_a_file_cut_while_it_is_written_fails_cleanly(self):
        # Far larger than the pipe and the program's buffers: the program is
        # still copying out of its view when the file is cut.
        self.write("big.bin", b"m" * (8 << 20))
        with subprocess.Popen(LAUNCHER + [PROGRAM, "cat", "--mapped", "big.bin"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            first = process.stdout.read(1)
            os.truncate("big.bin", 100)
            rest = process.stdout.read()
            error = process.stderr.read()
            process.wait(timeout=120)
        self.assertEqual(process.returncode, 1, error)
        self.assertEqual(error, b"datafile cat: 'big.bin' was cut short while it was read\n")
        self.assertLess(len(first + rest), 8 << 20)


if __name__ == "__main__":
    unittest.main(verbosity=2)
