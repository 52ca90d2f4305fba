#!/usr/bin/env python3
"""scripts/mirror_check.py on a small tree of its own: the recorded state
passes; a changed line on either side, a file the table does not declare and
a table that names a missing file fail, saying how to record a meant
difference; --update records it."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                     "mirror_check.py")

TABLE = """\
# heightconv/system

| Mirror (`heightconv/system/`) | Original (`platform/`) | How it differs |
|---|---|---|
| `files.h`, `.cpp` | the same files | `Extra` only here. |
| `tests/files_test.cpp` | the same files | Its suite carries a prefix. |
| `path_rules.h` | none | The converters' own. |
| none | `spool.h` | KESTRAM's alone. |
"""

ORIGINAL_H = """\
// The file services.
#pragma once

#include "platform/handle.h"
#include "platform/error.h"

namespace platform {

bool Open(const char* path);
bool Close(int handle);

}  // namespace platform
"""

MIRROR_H = """\
// The file services.
#pragma once

#include "heightconv/system/error.h"
#include "heightconv/system/handle.h"

namespace heightconv::system {

bool Open(const char* path);
bool Close(int handle);
bool Extra();

}  // namespace heightconv::system
"""

ORIGINAL_TEST = "TEST(FileServices, Opens) {}\n"
MIRROR_TEST = "TEST(ConverterFileServices, Opens) {}\n"


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class MirrorCheckTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        write(self.root, "heightconv/system/README.md", TABLE)
        write(self.root, "platform/files.h", ORIGINAL_H)
        write(self.root, "heightconv/system/files.h", MIRROR_H)
        write(self.root, "platform/files.cpp", "int x;\n")
        write(self.root, "heightconv/system/files.cpp", "int x;\n")
        write(self.root, "platform/tests/files_test.cpp", ORIGINAL_TEST)
        write(self.root, "heightconv/system/tests/files_test.cpp", MIRROR_TEST)
        write(self.root, "heightconv/system/path_rules.h", "// Rules.\n")
        write(self.root, "platform/spool.h", "// Spool.\n")
        # Each side's build file is no mirrored code.
        write(self.root, "platform/CMakeLists.txt", "add_library(a)\n")
        write(self.root, "heightconv/system/CMakeLists.txt", "add_library(b)\n")
        self.assertEqual(self.run_check("--update").returncode, 0)

    def tearDown(self):
        self.scratch.cleanup()

    def run_check(self, *args):
        return subprocess.run([sys.executable, CHECK, "--root", self.root, *args],
                              capture_output=True, text=True)

    def record(self):
        with open(os.path.join(self.root, "heightconv/system/mirror.diff"),
                  encoding="utf-8") as f:
            return f.read()

    def test_the_recorded_state_passes_and_records_only_real_differences(self):
        run = self.run_check()
        self.assertEqual(run.returncode, 0, run.stdout)
        record = self.record()
        # Names, include order and the test prefix are normalised away; the
        # one real difference is recorded.
        self.assertIn("+bool Extra();", record)
        self.assertEqual(sum(line[:1] in ("+", "-") for line in record.splitlines()
                             if not line.startswith(("+++", "---"))), 1, record)
        self.assertNotIn("files.cpp", record)
        self.assertNotIn("files_test.cpp", record)

    def test_a_changed_line_on_either_side_fails_until_recorded(self):
        for side, text in (("platform/files.h", ORIGINAL_H.replace("int handle", "long handle")),
                           ("heightconv/system/tests/files_test.cpp",
                            MIRROR_TEST.replace("Opens", "Closes"))):
            with self.subTest(side=side):
                write(self.root, side, text)
                run = self.run_check()
                self.assertEqual(run.returncode, 1)
                self.assertIn("other than as recorded", run.stdout)
                self.assertIn("mirror_check.py --update", run.stdout)
                self.assertEqual(self.run_check("--update").returncode, 0)
                self.assertEqual(self.run_check().returncode, 0)

    def test_lines_added_alike_on_both_sides_above_a_difference_still_pass(self):
        for side, text in (("platform/files.h", ORIGINAL_H),
                           ("heightconv/system/files.h", MIRROR_H)):
            write(self.root, side, text.replace("#pragma once\n", "#pragma once\n// New.\n"))
        run = self.run_check()
        self.assertEqual(run.returncode, 0, run.stdout)

    def test_the_table_and_the_tree_must_agree(self):
        cases = [
            ("an undeclared mirror-only file", "heightconv/system/extra.h", None,
             "heightconv/system/extra.h has no original"),
            ("an undeclared original-only file", "platform/walk.h", None,
             "platform/walk.h has no mirror"),
            ("a pair the table leaves out", "platform/path_rules.h", None,
             "declares heightconv/system/path_rules.h a file of the mirror alone"),
            ("a table that names a missing file", None,
             TABLE.replace("`spool.h`", "`spool.h`, `gone.h`"), "platform/gone.h, which is not"),
        ]
        for what, extra, table, message in cases:
            with self.subTest(what):
                if extra:
                    write(self.root, extra, "// x\n")
                if table:
                    write(self.root, "heightconv/system/README.md", table)
                run = self.run_check("--update")
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(message, run.stdout)
                if extra:
                    os.remove(os.path.join(self.root, extra))
                write(self.root, "heightconv/system/README.md", TABLE)
                self.assertEqual(self.run_check("--update").returncode, 0)


if __name__ == "__main__":
    unittest.main()
