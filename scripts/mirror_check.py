#!/usr/bin/env python3
"""The mirror kept by a machine: heightconv/system/ against platform/.

Every file of heightconv/system/ that has the name of a file of platform/ is
its mirror. Each pair is compared after the mirror's names are put in the
original's terms (heightconv::system is platform, heightconv/system/ is
platform/, a test suite's "Converter" prefix and the using-declarations of
platform's test helpers go, and each run of #include lines is taken in
sorted order), and the differences must be the ones
recorded in heightconv/system/mirror.diff: a change to one side fails the
check until the other side follows, or the recorded diff is rewritten with
--update. The table of heightconv/system/README.md must name every file of
both sides, a pair in one row, and a file of one side only in a row whose
other column is "none".

    mirror_check.py [--root DIR] [--update]

Exit status 0 when the tree is as recorded (or was recorded, with --update,
and the table agrees), 1 otherwise, with what differs and how to go on.
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

ORIGINAL = "platform"
MIRROR = "heightconv/system"
RECORD = MIRROR + "/mirror.diff"
TABLE = MIRROR + "/README.md"
# Each side's own build, the table and the record: no code, nothing to mirror.
NOT_MIRRORED = {"CMakeLists.txt", "README.md", "mirror.diff"}
UPDATE = "python3 scripts/mirror_check.py --update"

RECORD_HEADER = """\
# What heightconv/system/ does differently from platform/, file by file: each
# mirror against its original (--- the original, +++ the mirror), the
# mirror's names put in the original's terms first. Written by
# scripts/mirror_check.py --update; the check fails when the tree differs
# from it. The README's table says why each difference is there.
"""


def side_files(root, folder):
    """Every file under root/folder, as paths relative to it."""
    found = set()
    base = os.path.join(root, folder)
    for directory, subdirectories, files in os.walk(base):
        subdirectories[:] = [d for d in subdirectories if not d.startswith(".")]
        for name in files:
            relative = os.path.relpath(os.path.join(directory, name), base)
            found.add(relative.replace(os.sep, "/"))
    return found - NOT_MIRRORED


def sort_include_runs(lines):
    """clang-format sorts each block of includes; the names changed, so the
    order may have."""
    out, run = [], []
    for line in lines + [None]:
        if line is not None and line.startswith("#include \""):
            run.append(line)
            continue
        out.extend(sorted(run))
        run = []
        if line is not None:
            out.append(line)
    return out


def normalised_mirror(text, relative):
    text = text.replace("heightconv::system", "platform")
    text = text.replace("heightconv/system/", "platform/")
    text = text.replace("HEIGHTCONV_SYSTEM_", "PLATFORM_")
    if relative.startswith("tests/"):
        # The two test executables' cases share one CTest list, so the
        # mirror's suites carry a prefix.
        text = re.sub(r"\bConverter(?=[A-Z])", "", text)
        # The generic helpers are platform's, named from the mirror's
        # namespace.
        text = re.sub(r"(?m)^(using platform::testing::\w+;\n)+\n?", "", text)
    return sort_include_runs(text.split("\n"))


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def pair_diff(root, relative):
    """The unified diff of the original against the normalised mirror; empty
    when they agree. Both sides' includes are taken in sorted order."""
    with tempfile.TemporaryDirectory() as scratch:
        original = os.path.join(scratch, "original")
        mirror = os.path.join(scratch, "mirror")
        with open(os.path.join(root, ORIGINAL, relative), encoding="utf-8") as f:
            lines = sort_include_runs(f.read().split("\n"))
        with open(original, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        with open(os.path.join(root, MIRROR, relative), encoding="utf-8") as f:
            lines = normalised_mirror(f.read(), relative)
        with open(mirror, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        try:
            run = subprocess.run(["diff", "-U2", "--label", ORIGINAL + "/" + relative, "--label",
                                  MIRROR + "/" + relative, original, mirror],
                                 capture_output=True, text=True, encoding="utf-8")
        except FileNotFoundError:
            sys.exit("mirror_check: needs diff (Debian's diffutils)")
        if run.returncode > 1:
            sys.exit("mirror_check: diff failed on %s: %s" % (relative, run.stderr.strip()))
        return run.stdout


def table_rows(root):
    """The rows of the README's table as (line number, mirror files, original
    files). A cell names files in backquotes; `.cpp` after `x.h` is `x.cpp`;
    "the same files" (or "the same") is the other cell's list; a cell that
    begins with "none" names none."""
    rows = []
    in_table = False
    for number, line in enumerate(read_lines(os.path.join(root, TABLE)), 1):
        if not line.startswith("|"):
            in_table = False
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0].startswith("Mirror"):
            in_table = True
            continue
        if not in_table or set(cells[0]) <= {"-", " "} or len(cells) < 2:
            continue
        rows.append((number, cell_files(cells[0]), cell_files(cells[1])))
    resolved = []
    for number, mirror, original in rows:
        if mirror == "same":
            mirror = original
        if original == "same":
            original = mirror
        if mirror == "same" or original == "same":
            mirror, original = [], []
        resolved.append((number, mirror, original))
    return resolved


def cell_files(cell):
    if cell.lower().startswith("none"):
        return []
    if cell.lower() in ("the same files", "the same"):
        return "same"
    files, previous = [], None
    for token in re.findall(r"`([^`]+)`", cell):
        if ": " in token:
            # `file_services.h: Seek`: a row about members of a file that
            # another row names.
            continue
        if token.startswith(".") and previous:
            token = os.path.splitext(previous)[0] + token
        if "." not in token:
            continue
        files.append(token)
        previous = token
    return files


def check_table(root, mirrors, originals):
    errors = []
    paired, mirror_only, original_only = set(), set(), set()
    for number, mirror, original in table_rows(root):
        where = "%s:%d" % (TABLE, number)
        for name in mirror:
            if name not in mirrors:
                errors.append("%s names %s/%s, which is not there" % (where, MIRROR, name))
            elif name in original:
                paired.add(name)
            elif name in originals and original:
                errors.append("%s pairs %s/%s with another file than its original %s/%s" %
                              (where, MIRROR, name, ORIGINAL, name))
            else:
                mirror_only.add(name)
        for name in original:
            if name not in originals:
                errors.append("%s names %s/%s, which is not there" % (where, ORIGINAL, name))
            elif name not in mirror:
                original_only.add(name)
    for name in sorted(mirrors):
        if name in originals:
            if name not in paired:
                errors.append("%s/%s mirrors %s/%s, and no row of %s pairs them" %
                              (MIRROR, name, ORIGINAL, name, TABLE))
        elif name not in mirror_only:
            errors.append("%s/%s has no original, and %s does not declare it (a row with "
                          "\"none\" for the original)" % (MIRROR, name, TABLE))
    for name in sorted(originals - mirrors):
        if name not in original_only:
            errors.append("%s/%s has no mirror, and %s does not declare it (a row with "
                          "\"none\" for the mirror)" % (ORIGINAL, name, TABLE))
    for name in sorted(mirror_only & originals):
        errors.append("%s declares %s/%s a file of the mirror alone, but %s/%s is there" %
                      (TABLE, MIRROR, name, ORIGINAL, name))
    for name in sorted(original_only & mirrors):
        errors.append("%s declares %s/%s a file of the original alone, but %s/%s is there" %
                      (TABLE, ORIGINAL, name, MIRROR, name))
    return errors


def sections(text):
    """A record split into its files' diffs, keyed by the original's path;
    the hunks' line numbers left out, so that lines added or removed alike on
    both sides above a difference do not count as a change."""
    found, key = {}, None
    for line in text.split("\n"):
        if line.startswith("--- " + ORIGINAL + "/"):
            key = line[4:]
            found[key] = []
        if key is None:
            continue
        found[key].append("@@" if line.startswith("@@ ") else line)
    return {k: "\n".join(v).rstrip("\n") for k, v in found.items()}


def main():
    parser = argparse.ArgumentParser(description="heightconv/system/ against platform/")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), help="the source tree (default: this script's)")
    parser.add_argument("--update", action="store_true",
                        help="record the differences as they are now")
    args = parser.parse_args()
    root = args.root

    mirrors = side_files(root, MIRROR)
    originals = side_files(root, ORIGINAL)
    errors = check_table(root, mirrors, originals)

    current = RECORD_HEADER + "".join(pair_diff(root, name) for name in sorted(mirrors & originals))
    record_path = os.path.join(root, RECORD)
    if args.update:
        with open(record_path, "w", encoding="utf-8") as f:
            f.write(current)
        print("mirror_check: recorded %s" % RECORD)
    else:
        try:
            with open(record_path, encoding="utf-8") as f:
                recorded = f.read()
        except FileNotFoundError:
            recorded = ""
            errors.append("%s is missing" % RECORD)
        now, then = sections(current), sections(recorded)
        changed = []
        for key in sorted(set(now) | set(then)):
            if now.get(key, "") != then.get(key, ""):
                changed.append(key)
        for name in sorted(mirrors & originals):
            key = ORIGINAL + "/" + name
            if key in changed:
                errors.append("%s/%s differs from %s other than as recorded:" % (MIRROR, name, key))
                errors.extend("    " + line for line in difflib.unified_diff(
                    then.get(key, "").split("\n"), now.get(key, "").split("\n"),
                    "recorded", "now", n=1, lineterm=""))
                changed.remove(key)
        for key in changed:
            errors.append("%s records %s, which is no longer a mirrored pair" % (RECORD, key))

    if errors:
        print("\n".join("mirror_check: " + e if not e.startswith("    ") else e for e in errors))
        print("mirror_check: change the other side alike; or, where the difference is meant, "
              "say why in %s and record it with `%s` (then commit %s)" % (TABLE, UPDATE, RECORD))
        return 1
    if not args.update:
        print("mirror_check: %d mirrored pairs as recorded" % len(mirrors & originals))
    return 0


if __name__ == "__main__":
    sys.exit(main())
