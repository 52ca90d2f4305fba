"""The one option grammar of raw2tga and img2raw, and their --help against
their manual pages, both ways.

    command_grammar_test.py RAW2TGA IMG2RAW

$HEIGHTCONV_LAUNCHER, if set, runs the programs (Wine); $SOURCE_DIR is the
source tree, for the manual pages."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

RAW2TGA, IMG2RAW = sys.argv[1], sys.argv[2]
LAUNCHER = os.environ.get("HEIGHTCONV_LAUNCHER", "").split()
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
PROGRAMS = {"raw2tga": RAW2TGA, "img2raw": IMG2RAW}


def run(name, *args):
    result = subprocess.run(LAUNCHER + [PROGRAMS[name], *args], capture_output=True, timeout=120)
    return result.returncode, result.stderr.decode().replace("\r\n", "\n").splitlines()


class Grammar(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        os.chdir(self.folder.name)
        with open("map.raw", "wb") as f:
            f.write(bytes(range(16)))  # 4 x 4
        self.assertEqual(run("raw2tga", "--format", "pgm", "map.raw", "map.pgm", "4", "4")[0], 0)

    def read(self, name):
        with open(name, "rb") as f:
            return f.read()

    # Each of these writes the same image as the first.
    SPELLINGS = [
        ["--size", "4x4", "--format", "png", "map.raw", "out.png"],
        ["--size=4x4", "--format=png", "map.raw", "out.png"],
        ["map.raw", "out.png", "--size", "4x4", "--format", "png"],  # options after the names
        ["map.raw", "--siz=4x4", "out.png", "--form", "png"],        # abbreviations, between
        ["--size", "4x4", "--format", "png", "--", "map.raw", "out.png"],
    ]

    def test_every_spelling_gives_the_same_image(self):
        images = []
        for args in self.SPELLINGS:
            with self.subTest(args):
                self.assertEqual(run("raw2tga", *args), (0, []))
                images.append(self.read("out.png"))
                os.remove("out.png")
        self.assertEqual(len(set(images)), 1)
        for args in (["map.pgm", "back.raw", "--depth", "8"], ["--dep=8", "map.pgm", "back.raw"]):
            with self.subTest(args):
                self.assertEqual(run("img2raw", *args), (0, []))
                self.assertEqual(self.read("back.raw"), self.read("map.raw"))

    # (program, arguments, the line that says what is wrong)
    WRONG = [
        ("raw2tga", ["--f", "png", "map.raw", "x.png"],
         "raw2tga: option '--f' is ambiguous: --format, --force"),
        ("raw2tga", ["--he", "1", "map.raw", "x.png"],
         "raw2tga: option '--he' is ambiguous: --header, --help"),
        ("raw2tga", ["--norm=yes", "map.raw", "x.png"], "raw2tga: --normalize takes no value"),
        ("raw2tga", ["map.raw", "x.png", "--depth"], "raw2tga: --depth needs a value"),
        ("raw2tga", ["-d", "8", "map.raw", "x.png"], "raw2tga: unknown option '-d'"),
        ("raw2tga", ["map.raw", "x.tga", "1", "--", "2", "--depth=8"],
         "Usage: raw2tga SOURCE DEST WIDTH HEIGHT"),
        ("raw2tga", ["--vers", "map.raw"], "Usage: raw2tga SOURCE DEST WIDTH HEIGHT"),
        ("img2raw", ["map.pgm", "x.raw", "--b", "big", "--bogus"],
         "img2raw: unknown option '--bogus'"),
        ("img2raw", ["map.pgm", "--forc=1", "x.raw"], "img2raw: --force takes no value"),
    ]

    def test_wrong_calls_say_what_is_wrong(self):
        for name, args, line in self.WRONG:
            with self.subTest([name] + args):
                self.assertEqual(run(name, *args), (2, [line, f"Try '{name} --help'"]))
        self.assertFalse([name for name in os.listdir(".") if name.startswith("x.")])

    def test_a_negative_size_is_a_size_not_an_option(self):
        self.assertEqual(run("raw2tga", "map.raw", "x.tga", "-1", "2"),
                         (1, ["Error! Illegal destination size. Size cannot be larger than the "
                              "original."]))

    def test_help_anywhere_before_double_dash(self):
        for name, args in (("raw2tga", ["map.raw", "--hel"]), ("img2raw", ["a", "--help", "--x"])):
            with self.subTest([name] + args):
                result = subprocess.run(LAUNCHER + [PROGRAMS[name], *args], capture_output=True,
                                        timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(f"Usage: {name}".encode()))

    @unittest.skipUnless(SOURCE_DIR, "needs SOURCE_DIR for the manual pages")
    def test_every_option_the_manual_page_names_is_in_the_help(self):
        for name, program in PROGRAMS.items():
            path = os.path.join(SOURCE_DIR, f"packaging/man/{name}.1.in")
            with open(path, encoding="utf-8") as f:
                page = f.read()
            options = (page[page.index(".SH SYNOPSIS"):page.index(".SH DESCRIPTION")] +
                       page[page.index(".SH OPTIONS"):page.index(".SH EXIT STATUS")])
            named = {option.replace("\\-", "-") for option in
                     re.findall(r"(?<![\w\\-])\\-\\-([a-z][a-z\\-]*[a-z])", options)}
            usage = subprocess.run(LAUNCHER + [program, "--help"], capture_output=True,
                                   timeout=120).stdout.decode()
            self.assertGreater(len(named), 4, name)
            for option in sorted(named):
                with self.subTest(name, page_names=option):
                    self.assertRegex(usage, rf"\n  --{re.escape(option)}\b")
            for option in re.findall(r"\n  --([a-z][a-z-]*)", usage):
                with self.subTest(name, help_names=option):
                    self.assertIn(option, named)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
