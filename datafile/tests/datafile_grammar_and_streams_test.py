"""The datafile command's one option grammar, ARCHIVE '-' for the standard
streams, and the choices pack offers for links that lead out of DIR."""
import os
import re
import subprocess
import unittest

from datafile_tool_support import LAUNCHER, PROGRAM, TRY_HELP, CommandTestCase

WINDOWS_PROGRAM = PROGRAM.lower().endswith(".exe")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")


class GrammarTestCase(CommandTestCase):
    def setUp(self):
        super().setUp()
        os.makedirs("tree/sub")
        self.write("tree/a.txt", b"alpha")
        self.write("tree/sub/b.prp", b"bravo")
        self.assertEqual(self.run_tool("pack", "t.arc", "tree").returncode, 0)


class OneGrammar(GrammarTestCase):
    # (arguments, exit status, what standard output holds or the first line of
    # standard error for a wrong call)
    ACCEPTED = [
        (["cat", "--mount=t.arc", "a.txt"], b"alpha"),
        (["cat", "--mount", "t.arc", "a.txt"], b"alpha"),
        (["cat", "a.txt", "--mount", "t.arc"], b"alpha"),          # options after the operand
        (["cat", "--mou=t.arc", "SUB/B.PRP"], b"bravo"),           # a unique abbreviation
        (["list", "t.arc", "--null"], b"5\t5\t-\tA.TXT\x005\t5\t-\tSUB/B.PRP\x00"),
        (["list", "--lo", "--n", "t.arc"], b"5\t5\t-\tA.TXT\x005\t5\t-\tSUB/B.PRP\x00"),
        (["list", "-l", "t.arc"], None),
        (["test", "--", "t.arc"], b""),
    ]
    WRONG = [
        (["test", "--compressed", "x"], "datafile test: unknown option '--compressed'"),
        (["test", "x", "--frob=1"], "datafile test: unknown option '--frob'"),
        (["test"], "datafile test: ARCHIVE is missing"),
        (["test", "a", "b"], "datafile test: one ARCHIVE only"),
        (["cat", "--m", "x"], "datafile cat: option '--m' is ambiguous: --mapped, --mount"),
        (["cat", "x", "--mount"], "datafile cat: option '--mount' needs a value: ARCHIVE"),
        (["list", "--long=yes", "t.arc"], "datafile list: option '--long' takes no value"),
        (["list", "-lx", "t.arc"], "datafile list: unknown option '-x'"),
        (["pack", "-j"], "datafile pack: option '-j' needs a value: N"),
        (["pack", "--jobs=0", "a", "b"],
         "datafile pack: --jobs takes a number from 1 to 1024, not '0'"),
        (["pack", "a", "b", "--dereference", "--skip"],
         "datafile pack: --dereference and --skip-outside-links exclude each other"),
        (["pack", "a"], "datafile pack: ARCHIVE and DIR are needed"),
        (["extract", "-fvq", "t.arc"], "datafile extract: unknown option '-q'"),
        (["put", "--mapped", "x"], "datafile put: unknown option '--mapped'"),
        (["--vers", "pack"], "datafile: --version takes no VERB"),
        (["--frob"], "datafile: unknown option '--frob'"),
    ]

    def test_a_table_of_command_lines(self):
        for args, out in self.ACCEPTED:
            with self.subTest(args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                if out is not None:
                    self.assertEqual(result.stdout, out)
        for args, first in self.WRONG:
            with self.subTest(args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode().splitlines(), [first, TRY_HELP])

    def test_jobs_and_verbose_in_every_spelling_give_the_same_archive(self):
        expected = self.read("t.arc")
        for args in (["-vj2"], ["-j", "2", "-v"], ["--jobs=2", "--verb"], ["--jo", "2"]):
            with self.subTest(args):
                os.remove("t.arc")
                result = self.run_tool("pack", "t.arc", *args, "tree")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read("t.arc"), expected)
                self.assertEqual(result.stdout != b"", "-vj2" in args or "-v" in args
                                 or "--verb" in args)

    def test_extract_takes_bundled_short_options_after_the_operands(self):
        self.assertEqual(self.run_tool("extract", "t.arc", "out").returncode, 0)
        self.write("out/A.TXT", b"changed")
        result = self.run_tool("extract", "t.arc", "out", "-fv")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("out/A.TXT"), b"alpha")
        self.assertIn(b"A.TXT\t5 -> 5", result.stdout)

    def test_help_anywhere_before_double_dash(self):
        for args in (["pack", "a", "--help"], ["list", "--he"], ["--help", "frob"]):
            with self.subTest(args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(b"Usage: datafile"))
        self.write("--help", b"a file named so")
        result = self.run_tool("cat", "--", "--help")
        self.assertEqual((result.returncode, result.stdout), (0, b"a file named so"))

    @unittest.skipUnless(SOURCE_DIR, "needs SOURCE_DIR for the manual page")
    def test_every_option_the_manual_page_names_is_in_the_help(self):
        with open(os.path.join(SOURCE_DIR, "packaging/man/datafile.1.in"), encoding="utf-8") as f:
            page = f.read()
        options = (page[page.index(".SH SYNOPSIS"):page.index(".SH DESCRIPTION")] +
                   page[page.index(".SH OPTIONS"):page.index(".SH EXIT STATUS")])
        named = set(re.findall(r"(?<![\w\\-])\\-\\-([a-z][a-z\\-]*[a-z])", options))
        named = {name.replace("\\-", "-") for name in named}
        shorts = set(re.findall(r"(?<![\w\\-])\\-([a-zA-Z])\b", options))
        usage = self.run_tool("--help").stdout.decode()
        self.assertGreater(len(named), 10)
        for name in sorted(named):
            with self.subTest(name):
                self.assertRegex(usage, rf"--{re.escape(name)}\b")
        for letter in sorted(shorts):
            with self.subTest(letter):
                self.assertRegex(usage, rf"\[-{letter}\|")
        for name in re.findall(r"--([a-z][a-z-]*)", usage):
            with self.subTest(in_help=name):
                self.assertIn(name.replace("-", "\\-"), page)


class StandardStreams(GrammarTestCase):
    def run_piped(self, first, second):
        """Runs `first | second`; gives both results."""
        one = subprocess.Popen(LAUNCHER + [PROGRAM, *first], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        two = subprocess.run(LAUNCHER + [PROGRAM, *second], stdin=one.stdout,
                             capture_output=True, timeout=120)
        one.stdout.close()
        errors = one.stderr.read()
        one.stderr.close()
        return one.wait(timeout=120), errors, two

    def test_pack_to_a_pipe_gives_the_archive_it_gives_a_file(self):
        for flags in ([], ["--compressed", "--scrambled"]):
            with self.subTest(flags):
                self.assertEqual(self.run_tool("pack", *flags, "f.arc", "tree").returncode, 0)
                status, errors, listed = self.run_piped(["pack", *flags, "-", "tree"],
                                                        ["list", "-"])
                self.assertEqual((status, errors), (0, b""))
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertEqual(listed.stdout.splitlines(),
                                 self.run_tool("list", "f.arc").stdout.splitlines())
                result = self.run_tool("pack", *flags, "-", "tree")
                self.assertEqual(result.stdout, self.read("f.arc"))
                self.assertFalse(os.path.exists("-"))

    def test_test_and_extract_read_standard_input(self):
        status, _, tested = self.run_piped(["pack", "-", "tree"], ["test", "-"])
        self.assertEqual((status, tested.returncode, tested.stderr), (0, 0, b""))
        status, _, extracted = self.run_piped(["pack", "-", "tree"], ["extract", "-", "out"])
        self.assertEqual((status, extracted.returncode), (0, 0), extracted.stderr)
        self.assertEqual(self.read("out/SUB/B.PRP"), b"bravo")
        damaged = bytearray(self.read("t.arc"))
        damaged[4] ^= 0xFF  # the root's entry count
        result = self.run_tool("test", "-", stdin=bytes(damaged))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"datafile test: '-'", result.stderr)
        result = self.run_tool("list", "-", stdin=b"")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(),
                         [b"datafile list: '-' is shorter than an archive header"])

    def test_cat_mounts_an_archive_that_standard_input_holds(self):
        os.makedirs("other")
        self.write("other/a.txt", b"other")
        self.assertEqual(self.run_tool("pack", "o.arc", "other").returncode, 0)
        os.mkdir("tmp")
        env = dict(os.environ, TMPDIR=os.path.abspath("tmp"))
        plain = self.read("t.arc")
        # (cat's arguments, standard input, status, standard output, standard error)
        cases = [
            (["--mount", "-", "sub/b.prp"], plain, 0, b"bravo", []),
            (["--mapped", "--mount=-", "SUB/B.PRP"], plain, 0, b"bravo", []),
            (["--mount", "o.arc", "--mount", "-", "a.txt"], plain, 0, b"other", []),
            (["--mount", "-", "--mount", "o.arc", "a.txt"], plain, 0, b"alpha", []),
            (["--mount", "-", "missing.txt"], plain, 1, b"",
             [b"datafile cat: cannot open 'missing.txt': not found"]),
            (["--mount", "-", "a.txt"], b"", 1, b"",
             [b"datafile cat: '-' is shorter than an archive header"]),
            (["--mount", "-", "--mount", "-", "a.txt"], plain, 2, b"",
             [b"datafile cat: standard input ('--mount -') can be mounted once only",
              TRY_HELP.encode()]),
        ]
        for args, given, status, output, errors in cases:
            with self.subTest(args=args, given=len(given)):
                result = subprocess.run(LAUNCHER + [PROGRAM, "cat", *args], input=given, env=env,
                                        capture_output=True, timeout=120)
                self.assertEqual((result.returncode, result.stdout), (status, output),
                                 result.stderr)
                self.assertEqual(result.stderr.splitlines(), errors)
                if not WINDOWS_PROGRAM:  # whose temporary directory is Wine's own
                    self.assertEqual(os.listdir("tmp"), [])
        # Through a pipe, from an archive in every transform.
        status, _, shown = self.run_piped(["pack", "--compressed", "--scrambled", "-", "tree"],
                                          ["cat", "--mount", "-", "sub/b.prp"])
        self.assertEqual((status, shown.returncode, shown.stdout), (0, 0, b"bravo"),
                         shown.stderr)

    def test_pack_with_verbose_lists_on_standard_error_when_the_archive_is_on_output(self):
        result = self.run_tool("pack", "-v", "-", "tree")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.read("t.arc"))
        self.assertEqual(result.stderr.splitlines(), [b"A.TXT\t5 -> 5", b"SUB/B.PRP\t5 -> 5"])

    @unittest.skipIf(WINDOWS_PROGRAM, "Wine's handle of a redirected output tells no file")
    def test_an_output_file_inside_dir_is_left_out(self):
        with open("tree/out.arc", "wb") as out:
            result = subprocess.run(LAUNCHER + [PROGRAM, "pack", "-", "tree"], stdout=out,
                                    stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["datafile pack: 'tree/out.arc' is left out: it is the archive being "
                          "written"])
        self.assertEqual(self.read("tree/out.arc"), self.read("t.arc"))

    @unittest.skipIf(WINDOWS_PROGRAM, "the temporary directory is Wine's own")
    def test_nothing_is_left_in_the_temporary_directory(self):
        os.mkdir("tmp")
        env = dict(os.environ, TMPDIR=os.path.abspath("tmp"))
        archive = subprocess.run(LAUNCHER + [PROGRAM, "pack", "-", "tree"], env=env,
                                 capture_output=True, timeout=120).stdout
        listed = subprocess.run(LAUNCHER + [PROGRAM, "list", "-"], env=env, input=archive,
                                capture_output=True, timeout=120)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(os.listdir("tmp"), [])
        env["TMPDIR"] = os.path.abspath("missing")
        result = subprocess.run(LAUNCHER + [PROGRAM, "pack", "-", "tree"], env=env,
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(),
                         "datafile pack: the archive cannot be written to a temporary file in "
                         f"'{env['TMPDIR']}': not found\n")


@unittest.skipIf(WINDOWS_PROGRAM or LAUNCHER, "needs a terminal of this system")
class ProgressOnATerminal(CommandTestCase):
    def test_the_line_fits_a_narrow_terminal_and_is_redrawn_in_place(self):
        import fcntl
        import pty
        import struct
        import termios
        os.makedirs("big")
        # Few letters at random: many short matches, slow to compress at level 9.
        letters = bytes.maketrans(bytes(range(256)), (b"abcd efgh\r\n" * 24)[:256])
        for i in range(16):
            self.write(f"big/f{i:02}", os.urandom(2 << 20).translate(letters))
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
        process = subprocess.Popen(
            [PROGRAM, "pack", "--compressed", "--jobs", "1", "b.arc", "big"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        drawn = b""
        while True:
            try:
                piece = os.read(master, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not piece:
                break
            drawn += piece
        os.close(master)
        self.assertEqual(process.wait(timeout=120), 0)
        text = drawn.decode()
        if "MB" not in text:
            self.skipTest("the pack took less than a second")
        self.assertNotIn("\n", text)
        # 40 columns take the form without the file count: the totals of the walk.
        self.assertIn("pack: ", text)
        self.assertIn("/33.6 MB, ", text)
        self.assertTrue(all(len(piece) <= 39 for piece in text.split("\r")), text)
        self.assertTrue(text.endswith("\r"), text)


@unittest.skipIf(WINDOWS_PROGRAM, "symbolic links of the host are not Windows links")
class LinksOutOfTheTree(CommandTestCase):
    def setUp(self):
        super().setUp()
        os.makedirs("tree/sub")
        os.makedirs("outside/dir")
        self.write("tree/in.txt", b"in")
        self.write("outside/secret", b"secret")
        self.write("outside/dir/deep", b"deep")
        os.symlink(os.path.abspath("outside/secret"), "tree/a-link")
        os.symlink(os.path.abspath("outside/dir"), "tree/sub/z-dir")
        os.symlink("../in.txt", "tree/sub/inside")

    def test_refused_by_default_at_the_first(self):
        result = self.run_tool("pack", "t.arc", "tree")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "datafile pack: 'tree/a-link' is a symbolic link that leads outside the "
                         "directory being packed\n")
        self.assertFalse(os.path.exists("t.arc"))

    def test_dereference_packs_what_they_lead_to(self):
        result = self.run_tool("pack", "--dereference", "t.arc", "tree")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.run_tool("list", "t.arc").stdout.splitlines(),
                         [b"A-LINK\t6", b"IN.TXT\t2", b"SUB/INSIDE\t2", b"SUB/Z-DIR/DEEP\t4"])

    def test_skip_leaves_each_out_with_one_warning(self):
        result = self.run_tool("pack", "t.arc", "tree", "--skip-outside-links")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(), [
            f"datafile pack: '{path}' is left out: it is a symbolic link that leads outside "
            "the directory being packed" for path in ("tree/a-link", "tree/sub/z-dir")])
        self.assertEqual(self.run_tool("list", "t.arc").stdout.splitlines(),
                         [b"IN.TXT\t2", b"SUB/INSIDE\t2"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
