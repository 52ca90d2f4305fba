"""`cmake --install` of a build into a fresh prefix: the five programs, a
manual page for each that man renders without warnings and that names every
message its program prints, and the documentation.

Usage: install_test.py BUILD_DIR SOURCE_DIR (LEVELTOOLS_VERSION in the
environment).
"""
import gzip
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
SOURCE_DIR = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else ".")
VERSION = os.environ.get("LEVELTOOLS_VERSION", "")
PROGRAMS = ["kestram", "orlivan", "raw2tga", "img2raw", "datafile"]

# Text passed to the C library's output calls, and the failure texts.
OUTPUT_CALL = re.compile(
    r'(?<![\w])(?:std::)?(?:printf|fprintf|fputs|puts|SetWindowText)\s*\(((?:"(?:[^"\\]|\\.)*"|[^;"])*)')
LITERALS = re.compile(r'(?:"(?:[^"\\]|\\.)*"\s*)+')
FAILURE_TEXT = re.compile(r'"Error! (?:[^"\\]|\\.)*"')
DESCRIPTION = re.compile(r'return\s+("(?:[^"\\]|\\.)*")\s*;')
CONVERSION = re.compile(r"%[-+ #0-9.]*[lhz]*[diouxXsfgc]")


def source_text(path):
    text = path.read_text(encoding="utf-8")
    return re.sub(r"^\s*//.*$", "", text, flags=re.M)


def unquote(literals):
    text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
    return text.replace("\\n", "\n").replace("\\t", "\t").replace("\\'", "'").replace("\\\\", "\\")


def production_sources(folder, excluded=()):
    for path in sorted((SOURCE_DIR / folder).rglob("*.cpp")):
        parts = set(path.relative_to(SOURCE_DIR).parts)
        if parts.isdisjoint({"tests", "fake", "win32", *excluded}):
            yield path


def printed_texts(paths):
    for path in paths:
        for call in OUTPUT_CALL.finditer(source_text(path)):
            for literals in LITERALS.finditer(call.group(1)):
                yield unquote(literals.group(0))


def failure_texts(paths):
    for path in paths:
        for literal in FAILURE_TEXT.finditer(source_text(path)):
            yield unquote(literal.group(0))


def described_problems(paths):
    """The texts of the Describe... functions that the datafile command
    prints inside its messages."""
    for path in paths:
        text = source_text(path)
        for function in re.finditer(r"Describe\w*\([^)]*\)\s*\{(.*?)\n\}", text, flags=re.S):
            for literal in DESCRIPTION.finditer(function.group(1)):
                found = unquote(literal.group(1))
                if found not in ("no problem", "no error"):
                    yield found


def messages_of(program):
    if program == "kestram":
        return printed_texts(production_sources("propsmover"))
    if program == "raw2tga":
        return [*printed_texts(production_sources("heightconv/raw2tga")),
                *failure_texts(production_sources("heightconv", ["app", "dialogkit", "img2raw"]))]
    if program == "img2raw":
        return [*printed_texts(production_sources("heightconv/img2raw")),
                *failure_texts(production_sources("heightconv/img2raw"))]
    if program == "orlivan":
        return [*failure_texts(production_sources("heightconv", ["raw2tga", "img2raw"])),
                *printed_texts(production_sources("heightconv", ["raw2tga", "img2raw"]))]
    sources = [*production_sources("datafile"), SOURCE_DIR / "platform/file_services.cpp"]
    return [*printed_texts(production_sources("datafile/tool")), *described_problems(sources)]


def pattern_of(message):
    """A message as it reads in a page: a printf conversion stands for
    whatever the page names there, white space is any white space. None for
    the indented lines of a usage text and for bare conversions."""
    if message.startswith("  "):
        return None
    pieces = [r"\s+".join(map(re.escape, piece.split()))
              for piece in CONVERSION.split(message.replace("%%", "%"))]
    return r"\s*.{0,60}?\s*".join(piece for piece in pieces if piece) if any(pieces) else None


def render(page, encoding):
    env = dict(os.environ, MANWIDTH="1000", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    result = subprocess.run(["man", "--warnings", "-E", encoding, "-l", str(page)],
                            capture_output=True, env=env, timeout=60)
    return result.returncode, re.sub(r".\x08", "", result.stdout.decode(errors="replace")), \
        result.stderr.decode(errors="replace")


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.prefix = pathlib.Path(cls.work.name)
        subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(cls.prefix)],
                       check=True, capture_output=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_every_program_is_in_bin(self):
        for program in PROGRAMS:
            with self.subTest(program):
                self.assertTrue(os.access(self.prefix / "bin" / program, os.X_OK))

    def test_the_helpers_print_the_project_version(self):
        self.assertTrue(VERSION, "set LEVELTOOLS_VERSION")
        for program in ("raw2tga", "img2raw", "datafile"):
            with self.subTest(program):
                result = subprocess.run([str(self.prefix / "bin" / program), "--version"],
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stdout),
                                 (0, f"{program} {VERSION}\n".encode()))

    def test_each_page_renders_without_warnings_with_its_sections(self):
        for program in PROGRAMS:
            page = self.prefix / "share/man/man1" / f"{program}.1.gz"
            for encoding in ("UTF-8", "ascii"):
                with self.subTest(program=program, encoding=encoding):
                    status, text, warnings = render(page, encoding)
                    self.assertEqual((status, warnings), (0, ""))
                    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES",
                                    "EXAMPLES", "AUTHOR", "REPORTING BUGS", "COPYRIGHT"):
                        self.assertRegex(text, rf"(?m)^{section}$")
                    self.assertIn(f"leveltools {VERSION}", text)
                    self.assertNotRegex(text, r"(?i)\bfolders?\b")

    def test_each_page_names_every_message_of_its_program(self):
        for program in PROGRAMS:
            _, text, _ = render(self.prefix / "share/man/man1" / f"{program}.1.gz", "ascii")
            text = " ".join(text.split())
            messages = {m for m in messages_of(program) if pattern_of(m)}
            self.assertTrue(messages, program)
            for message in sorted(messages):
                with self.subTest(program=program, message=message):
                    self.assertTrue(re.search(pattern_of(message), text),
                                    f"the page of {program} lacks {message!r}")

    def test_the_archive_format_page_renders_without_warnings(self):
        page = self.prefix / "share/man/man5/datafile-archive.5.gz"
        for encoding in ("UTF-8", "ascii"):
            with self.subTest(encoding=encoding):
                status, text, warnings = render(page, encoding)
                self.assertEqual((status, warnings), (0, ""))
                self.assertIn("EXAMPLES", text)

    def test_the_documentation_folder_holds_the_readme(self):
        doc = self.prefix / "share/doc/leveltools"
        self.assertEqual((doc / "README.md").read_bytes(), (SOURCE_DIR / "README.md").read_bytes())
        self.assertTrue((doc / "copyright").is_file())
        with gzip.open(doc / "changelog.gz") as changelog:
            self.assertTrue(changelog.readline().startswith(f"leveltools ({VERSION})".encode()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
