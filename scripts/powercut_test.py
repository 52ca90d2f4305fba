#!/usr/bin/env python3
"""Power-cut test of every writer, on XFS in a loop image.

Each writer runs onto an existing file and onto a new name, and the file
system is then shut down without writing its log out, the way file-system
crash tests simulate a power cut (xfs_io -x -c shutdown): right after the
program exits, after another program's fsync of another file (which commits
the journal, as an editor's save does), and while the program runs. After the
unmount and a new mount, every file the run was about is the old one (or none,
where there was none) or the complete new one, and the new one wherever the
program reported success before the cut. Prints the table (writer, cut, runs, old, new,
broken); exit status 1 when anything was broken, 0 with a line saying why
when the machine cannot run it (it needs root, loop devices and xfsprogs).

    powercut_test.py BIN_DIR [RUNS]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
DATAFILE = os.path.join(BIN, "datafile")
KESTRAM = os.path.join(BIN, "kestram")
RAW2TGA = os.path.join(BIN, "raw2tga")
ORLIVAN = os.path.join(BIN, "orlivan_conversion_driver")

MIB = 1 << 20
PROPS = b"".join(b"\tPROP\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t%d\r\n7\r\n\t\t%d\r\n" % (i, -i)
                 for i in range(40000))


def pattern(size, seed):
    """`size` bytes that differ from every other seed's."""
    generator = random.Random(seed)
    return generator.randbytes(size)


OLD = b"the user's old file\r\n" * 50000


def skip(reason):
    print("powercut: skipped: " + reason)
    sys.exit(0)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


class Writer:
    """One program run in a folder: `setup` makes the folder's files,
    `args` and `stdin` the run; `watched` the names whose state counts."""

    def __init__(self, name, args, watched, setup, stdin=None, steps=False, keeps=None,
                 also=None):
        self.name, self.args, self.watched, self.setup = name, args, watched, setup
        self.stdin = stdin
        # Per watched name, a state allowed besides old and new while no
        # success was reported: KESTRAM makes qel_out.prp empty as it
        # starts, which a kill may leave as well.
        self.also = also or {}
        # A run of several steps (files extracted one by one, the restore
        # and then the output): each file old or new on its own, counted as
        # old, as long as `keeps` holds of the state (nothing lost).
        self.steps = steps
        self.keeps = keeps or (lambda state: True)


def write(path, content):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def tree_setup(folder):
    for i in range(40):
        write(os.path.join(folder, "t", "D%d" % (i % 4), "F%02d.BIN" % i), pattern(64 * 1024, i))


def archive_of_tree(scratch):
    """An archive of tree_setup's tree, made once off the test file system."""
    path = os.path.join(scratch, "tree.dat")
    if not os.path.exists(path):
        tree_setup(scratch)
        subprocess.run([DATAFILE, "pack", path, os.path.join(scratch, "t")], check=True,
                       stdout=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def writers(scratch):
    heightmap = pattern(1024 * 1024 + 7, 99)
    archive = archive_of_tree(scratch)
    listed = [os.path.join("D%d" % (i % 4), "F%02d.BIN" % i) for i in range(40)]
    extracted = ["x/" + name for name in listed]

    def put_old(f):
        write(os.path.join(f, "data.bin"), OLD * 2)

    def pack_old(f):
        tree_setup(f)
        write(os.path.join(f, "arc.dat"), OLD)

    def pack_new(f):
        tree_setup(f)

    def extract_old(f):
        write(os.path.join(f, "arc.dat"), archive)
        for name in extracted:
            write(os.path.join(f, name), OLD)

    def extract_new(f):
        write(os.path.join(f, "arc.dat"), archive)

    def kestram_old(f):
        write(os.path.join(f, "in.prp"), PROPS)
        write(os.path.join(f, "qel_out.prp"), OLD)

    def kestram_new(f):
        write(os.path.join(f, "in.prp"), PROPS)

    def raw_old(f):
        write(os.path.join(f, "h.raw"), heightmap)
        write(os.path.join(f, "out.tga"), OLD)

    def raw_new(f):
        write(os.path.join(f, "h.raw"), heightmap)

    def restore(f):
        write(os.path.join(f, "OLDCRAP", "in.prp"), PROPS)

    new_data = pattern(2 * MIB, 7)
    return [
        Writer("datafile put, existing", [DATAFILE, "put", "data.bin"], ["data.bin"], put_old,
               new_data),
        Writer("datafile put, new name", [DATAFILE, "put", "fresh.bin"], ["fresh.bin"],
               lambda f: None, new_data),
        Writer("datafile pack, existing", [DATAFILE, "pack", "arc.dat", "t"], ["arc.dat"],
               pack_old),
        Writer("datafile pack, new name", [DATAFILE, "pack", "arc.dat", "t"], ["arc.dat"],
               pack_new),
        Writer("datafile extract --force, existing", [DATAFILE, "extract", "--force", "arc.dat",
               "x"], extracted, extract_old, steps=True),
        Writer("datafile extract, new names", [DATAFILE, "extract", "arc.dat", "x"], extracted,
               extract_new, steps=True),
        Writer("kestram, existing qel_out.prp", [KESTRAM, "in.prp", "1", "2"], ["qel_out.prp"],
               kestram_old),
        Writer("kestram, new qel_out.prp", [KESTRAM, "in.prp", "1", "2"], ["qel_out.prp"],
               kestram_new, also={"qel_out.prp": b""}),
        Writer("kestram, restore from OLDCRAP", [KESTRAM, "in.prp", "1", "2"],
               ["in.prp", "OLDCRAP/in.prp", "qel_out.prp"], restore, steps=True,
               keeps=lambda state: PROPS in state[:2], also={"qel_out.prp": b""}),
        Writer("raw2tga, existing", [RAW2TGA, "h.raw", "out.tga", "1024", "1024"], ["out.tga"],
               raw_old),
        Writer("raw2tga, new name", [RAW2TGA, "h.raw", "out.tga", "1024", "1024"], ["out.tga"],
               raw_new),
        Writer("ORLIVAN, existing", [ORLIVAN, "h.raw", "out.tga", "1024", "1024"], ["out.tga"],
               raw_old),
        Writer("ORLIVAN, new name", [ORLIVAN, "h.raw", "out.tga", "1024", "1024"], ["out.tga"],
               raw_new),
    ]


def snapshot(folder, names):
    state = []
    for name in names:
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                state.append(f.read())
        except FileNotFoundError:
            state.append(None)
        except OSError as error:
            state.append("unreadable: %s" % error)
    return tuple(state)


class Disk:
    def __init__(self, image, mount):
        self.image, self.mount = image, mount

    def make(self):
        with open(self.image, "wb") as f:
            f.truncate(512 * MIB)
        subprocess.run(["mkfs.xfs", "-q", "-f", self.image], check=True)
        self.up()

    def up(self):
        subprocess.run(["mount", "-o", "loop", self.image, self.mount], check=True)

    def down(self):
        subprocess.run(["umount", self.mount], check=True)

    def cut(self):
        # No -f: the log stays unwritten, as at a power cut.
        subprocess.run(["xfs_io", "-x", "-c", "shutdown", self.mount], check=True)

    def settle(self, folder):
        """Everything the setup made on the disk before the run."""
        subprocess.run(["sync", "-f", folder], check=True)


def one_run(disk, writer, cut, index, expected):
    folder = os.path.join(disk.mount, "%s-%d" % (cut, index))
    os.makedirs(folder)
    writer.setup(folder)
    old = snapshot(folder, writer.watched)
    disk.settle(folder)
    stdin = subprocess.PIPE if writer.stdin is not None else subprocess.DEVNULL
    process = subprocess.Popen(writer.args, cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if cut == "during the run":
        if writer.stdin is not None:
            process.stdin.write(writer.stdin[: len(writer.stdin) // 2])
        time.sleep(random.uniform(0, expected["seconds"]))
        exited_before_cut = process.poll() is not None
        disk.cut()
        if writer.stdin is not None:
            try:
                process.stdin.write(writer.stdin[len(writer.stdin) // 2:])
                process.stdin.close()
            except BrokenPipeError:
                pass
        status = process.wait()
    else:
        if writer.stdin is not None:
            process.communicate(writer.stdin)
        status = process.wait()
        exited_before_cut = True
        if cut == "after another file's fsync":
            with open(os.path.join(disk.mount, "other-%d" % index), "wb") as other:
                other.write(b"another program's save")
                other.flush()
                os.fsync(other.fileno())
        disk.cut()
    disk.down()
    disk.up()
    after = snapshot(folder, writer.watched)
    each = all(a in (o, n) for a, o, n in zip(after, old, expected["state"]))
    if status != 0 and writer.also:
        after = tuple(o if name in writer.also and a == writer.also[name] else a
                      for name, a, o in zip(writer.watched, after, old))
        each = all(a in (o, n) for a, o, n in zip(after, old, expected["state"]))
    if not writer.keeps(after):
        verdict = "broken"
    elif after == expected["state"]:
        verdict = "new"
    elif after == old or (writer.steps and each):
        verdict = "old"
    else:
        verdict = "broken"
    # A success counts when it came before the cut. One that a program
    # reports after it says nothing: XFS answers a directory's fsync after a
    # shutdown with success when the shutdown already dropped what it would
    # have forced (the directory's fsync does not look for a shutdown), and a
    # real power cut leaves no program to report anything.
    if status == 0 and exited_before_cut and verdict != "new":
        verdict = "broken"
    detail = ""
    if verdict == "broken":
        found = {}
        for name, a, o, n in zip(writer.watched, after, old, expected["state"]):
            if a != n:
                found.setdefault(describe(a, o, n), []).append(name)
        detail = "; ".join("%s %s" % (", ".join(names[:3]) + (" and %d more" % (len(names) - 3)
                                                               if len(names) > 3 else ""), what)
                           for what, names in found.items())
        detail = "exit %d; %s" % (status, detail)
    return verdict, detail


def describe(after, old, new):
    if after is None:
        return "missing"
    if isinstance(after, str):
        return after
    if after == old:
        return "old" + (" after a reported success" if new is not None else "")
    if after == new:
        return "new"
    return "%d bytes, neither old nor new" % len(after)


def expected_result(disk, writer):
    """The new state and the time of a clean run, on the same file system."""
    folder = os.path.join(disk.mount, "clean")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    writer.setup(folder)
    before = snapshot(folder, writer.watched)
    start = time.monotonic()
    stdin = writer.stdin
    result = subprocess.run(writer.args, cwd=folder, input=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        raise SystemExit("powercut: %s fails without a cut: %s" %
                         (writer.name, result.stderr.decode(errors="replace")))
    state = snapshot(folder, writer.watched)
    shutil.rmtree(folder)
    if any(a == b for a, b in zip(state, before)):
        raise SystemExit("powercut: %s left a watched file as it was" % writer.name)
    return {"state": state, "seconds": seconds}


CUTS = ["right after the exit", "after another file's fsync", "during the run"]


def main():
    if os.geteuid() != 0:
        skip("needs root to mount a loop image")
    for tool in ("mkfs.xfs", "xfs_io", "mount", "umount", "losetup"):
        if shutil.which(tool) is None:
            skip("%s is missing (xfsprogs, mount)" % tool)
    for program in (DATAFILE, KESTRAM, RAW2TGA, ORLIVAN):
        if not os.access(program, os.X_OK):
            raise SystemExit("powercut: %s is not built" % program)
    random.seed(int(os.environ.get("POWERCUT_SEED", time.time())))
    work = tempfile.mkdtemp(prefix="powercut-")
    mount = os.path.join(work, "mnt")
    os.makedirs(mount)
    disk = Disk(os.path.join(work, "xfs.img"), mount)
    try:
        try:
            disk.make()
        except (subprocess.CalledProcessError, OSError) as error:
            skip("no XFS loop mount here (%s)" % error)
        try:
            # One cut and a new mount, to see that the kernel takes both.
            disk.cut()
            disk.down()
            disk.up()
        except (subprocess.CalledProcessError, OSError) as error:
            skip("this kernel does not shut XFS down on request (%s)" % error)
        rows = []
        failures = []
        for writer in writers(work):
            expected = expected_result(disk, writer)
            for cut in CUTS:
                tally = {"old": 0, "new": 0, "broken": 0}
                for index in range(RUNS):
                    verdict, detail = one_run(disk, writer, cut, index, expected)
                    tally[verdict] += 1
                    if detail:
                        failures.append("%s, %s: %s" % (writer.name, cut, detail))
                rows.append((writer.name, cut, RUNS, tally["old"], tally["new"], tally["broken"]))
            # A fresh file system for the next writer keeps each one's runs
            # apart and the image small.
            disk.down()
            disk.make()
    finally:
        subprocess.run(["umount", mount], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    print("%-38s %-28s %4s %4s %4s %6s" % ("writer", "cut", "runs", "old", "new", "broken"))
    for row in rows:
        print("%-38s %-28s %4d %4d %4d %6d" % row)
    for failure in failures:
        print("broken: " + failure)
    broken = sum(row[5] for row in rows)
    total = sum(row[2] for row in rows)
    print("powercut: %d runs, %d broken" % (total, broken))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
