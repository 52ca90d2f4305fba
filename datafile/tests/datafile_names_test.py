"""Names the datafile command takes on every platform: a backslash separates
directories as a slash does, and names outside ASCII (CJK, umlauts) are UTF-8,
on disk, on the command line, in messages and in what an archive stores."""
import os
import unittest

from datafile_tool_support import CommandTestCase

CJK_DIR, CJK_FILE = "地形", "山.prp"
UMLAUT_DIR, UMLAUT_FILE = "Grüße", "Straße.prp"
NAMES = {
    "CJK": (CJK_DIR, CJK_FILE),
    "umlauts": (UMLAUT_DIR, UMLAUT_FILE),
    "ASCII": ("sub", "level.prp"),
}


def ascii_upper(text):
    """Upper case as the archive folds it: the letters a to z only."""
    return "".join(c.upper() if "a" <= c <= "z" else c for c in text)


def entries(directory="."):
    return sorted(os.listdir(directory))


class Names(CommandTestCase):
    def test_put_and_cat_take_either_separator_and_make_real_directories(self):
        for label, (folder, file) in NAMES.items():
            for separator in ("\\", "/"):
                with self.subTest(label, separator=separator):
                    name = folder + separator + file
                    content = (label + separator).encode()
                    self.put(name, content)
                    self.assertEqual(self.read(os.path.join(folder, file)), content)
                    self.assertEqual(self.cat(name), content)
                    self.assertEqual(entries(folder), [file])
        self.assertEqual(entries(), sorted(folder for folder, _ in NAMES.values()))

    def test_a_retired_copy_comes_back_under_a_backslash_name(self):
        for label, (folder, file) in NAMES.items():
            with self.subTest(label):
                os.makedirs(os.path.join("OLDCRAP", folder))
                self.write(os.path.join("OLDCRAP", folder, file), b"retired")
                self.assertEqual(self.cat(folder + "\\" + file), b"retired")
                self.assertEqual(entries(folder), [file])
                self.assertEqual(entries(os.path.join("OLDCRAP", folder)), [])

    def test_an_archive_stores_utf8_and_finds_it_with_either_separator(self):
        for folder, file in NAMES.values():
            os.makedirs(os.path.join("tree", folder))
            self.write(os.path.join("tree", folder, file), folder.encode())
        result = self.run_tool("pack", "名前.arc", "tree")
        self.assertEqual(result.returncode, 0, result.stderr)
        # The stored names: UTF-8 with the ASCII letters in upper case.
        listing = self.run_tool("list", "名前.arc")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertEqual(
            listing.stdout.replace(b"\r\n", b"\n").decode().splitlines(),
            ["GRüßE/STRAßE.PRP\t7", "SUB/LEVEL.PRP\t3", "地形/山.PRP\t6"])
        for folder, file in NAMES.values():
            for name in (folder + "\\" + file, ascii_upper(folder + "/" + file)):
                with self.subTest(name):
                    self.assertEqual(self.cat(name, "--mount", "名前.arc"), folder.encode())

    def test_messages_show_the_name_as_typed(self):
        name = UMLAUT_DIR + "\\" + CJK_FILE
        result = self.run_tool("cat", name)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.replace(b"\r\n", b"\n"),
                         f"datafile cat: cannot open '{name}': not found\n".encode())
        self.assertEqual(entries(), [])


if __name__ == "__main__":
    unittest.main()
