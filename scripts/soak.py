#!/usr/bin/env python3
"""Soak of the replacing writers: kestram, datafile put, datafile pack, and
raw2tga and img2raw on the conversions the walks run (the four-argument
form's TGA, a 16-bit PGM, a PNG, a crop with an offset, the reverse
conversion), run over and over for a bounded time, killed at random moments over
the whole length of a run, on a small file system that fills up, and two at a
time on one target. After every run each file is as it was or completely
replaced, and nothing else is left in the folder. Prints its seed first and
its figures last, per program and in all; for a run that broke, what it was
(program and arguments, signal and delay, or the room left on the disk, and
the target before and after) and the command that replays it. Exit status 1
when anything did not hold.

    soak.py BIN_DIR [SECONDS] [--seed N] [--replay RUN] [--repeat N]

--seed N gives the contents and the choices of an earlier soak (the moments
of its kills are measured anew, so a replay is close, not exact). --replay
RUN runs one run again, as a broken run's report spells it (with the seed of
that soak), --repeat times (default 20), each checked as in the soak:
    kill:KIND:SIGNAL:DELAY:existed|missing    KIND killed DELAY s after start
    full-disk:KIND:ROOM:existed|missing       KIND with ROOM bytes left
    pair:KIND:existed|missing                 two runs of KIND on one target
KIND is kestram, put, pack, raw2tga, raw2tga-pgm, raw2tga-png, raw2tga-crop or
img2raw; SIGNAL a name such as SIGTERM.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(description="Soak of the replacing writers.")
parser.add_argument("bin", nargs="?", default="build/bin", help="the folder of the programs")
parser.add_argument("seconds", nargs="?", type=float, default=30.0, help="how long to soak")
parser.add_argument("--seed", type=int, help="the seed of an earlier soak")
parser.add_argument("--replay",
                    help="one run of a report, such as kill:kestram:SIGTERM:0.0123:existed")
parser.add_argument("--repeat", type=int, default=20, help="how often --replay runs it")
ARGS = parser.parse_args()

BIN = os.path.abspath(ARGS.bin)
SECONDS = ARGS.seconds
SEED = ARGS.seed if ARGS.seed is not None else random.SystemRandom().randrange(1 << 32)
RANDOM = random.Random(SEED)
KESTRAM = os.path.join(BIN, "kestram")
DATAFILE = os.path.join(BIN, "datafile")
RAW2TGA = os.path.join(BIN, "raw2tga")
IMG2RAW = os.path.join(BIN, "img2raw")
# The conversions, as heightconv/tool/testing/conversion_jobs.h lists them
# for the walks: kind -> (bytes a sample, bytes of header).
CONVERSIONS = {"raw2tga": (1, 0), "raw2tga-pgm": (2, 0), "raw2tga-png": (2, 0),
               "raw2tga-crop": (1, 64), "img2raw": (2, 0)}

PROPS = b"".join(b"\tPROP\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t%d\r\n7\r\n\t\t%d\r\n" % (i, -i)
                 for i in range(20000))
OLD = b"the user's old file\r\n" * 2000
SIGNALS = [signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
# A named temporary (platform/replacement_file.h, heightconv/system/ alike):
# only a run killed outright in the instant its file is renamed into place can
# leave one, and the next run in the folder clears it.
TEMPORARY = re.compile(r"^\.~lt[0-9a-f]{12}$")


class Job:
    """One program run on one target in a folder; `expected` is what a
    completed run leaves there."""

    def __init__(self, kind, folder, content, half=False):
        self.kind, self.folder, self.content = kind, folder, content
        if kind == "raw2tga":
            # A square heightmap converted whole, or (half) a corner of it
            # half as wide and half as high.
            side = int(len(content) ** 0.5)
            size = str(side // 2 if half else side)
            self.target = "out.tga"
            self.args = [RAW2TGA, "in.raw", "out.tga", size, size]
        elif kind in ("raw2tga-pgm", "raw2tga-png"):
            # A 16-bit map, whole or (half) its top-left quarter.
            side = int((len(content) // 2) ** 0.5)
            self.target = "out." + kind[-3:]
            self.args = [RAW2TGA, "--size", f"{side}x{side}", "--depth", "16", "in.raw",
                         self.target] + ([str(side // 2)] * 2 if half else [])
        elif kind == "raw2tga-crop":
            side = int((len(content) - 64) ** 0.5)
            crop = (side - 5) // (2 if half else 1)
            self.target = "out.tga"
            self.args = [RAW2TGA, "in.raw", "out.tga", "--size", f"{side}x{side}", "--header",
                         "64", "--offset=3,5", str(crop), str(crop)]
        elif kind == "img2raw":
            # A 16-bit PNG back to RAW, or (half) to 8-bit samples.
            self.target = "out.r16"
            self.args = [IMG2RAW] + (["--depth", "8"] if half else []) + ["in.png", "out.r16"]
        elif kind == "kestram":
            self.target = "qel_out.prp"
            self.args = [KESTRAM, "in.prp", "1", "2"]
        elif kind == "put":
            self.target = "data.bin"
            self.args = [DATAFILE, "put", "--compressed", "data.bin"]
        else:
            self.target = "tree.arc"
            self.args = [DATAFILE, "pack", "--compressed", "tree.arc", "tree"]

    def prepare(self):
        if self.kind == "img2raw":
            write(os.path.join(self.folder, "in.png"), self.content)
        elif self.kind in CONVERSIONS:
            write(os.path.join(self.folder, "in.raw"), self.content)
        elif self.kind == "kestram":
            write(os.path.join(self.folder, "in.prp"), self.content)
        elif self.kind == "pack":
            os.makedirs(os.path.join(self.folder, "tree"), exist_ok=True)
            write(os.path.join(self.folder, "tree", "a"), self.content)

    def start(self):
        return subprocess.Popen(self.args, cwd=self.folder, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def feed(self, process):
        try:
            process.stdin.write(self.content if self.kind == "put" else b"")
            process.stdin.close()
        except (BrokenPipeError, OSError):
            pass


def write(path, content):
    with open(path, "wb") as f:
        f.write(content)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def expected_output(kind, content, half=False):
    """What a clean run leaves at the target, from a run in a folder of its
    own, and how long the run took, from its start to its end."""
    folder = tempfile.mkdtemp()
    try:
        job = Job(kind, folder, content, half)
        job.prepare()
        started = time.monotonic()
        process = job.start()
        job.feed(process)
        if process.wait(timeout=120) != 0:
            raise SystemExit(f"soak: a clean {kind} run failed")
        return read(os.path.join(folder, job.target)), time.monotonic() - started
    finally:
        shutil.rmtree(folder)


def describe(content, old, allowed):
    """What a file is, in a report: absent, the old file, a complete new one
    (one the run may leave), or something else."""
    if content is None:
        return "absent"
    if old is not None and content == old:
        return f"the old file ({len(content)} bytes)"
    if content in allowed:
        return f"a complete new file ({len(content)} bytes)"
    return f"{len(content)} bytes, neither the old file nor a complete new one"


class Soak:
    def __init__(self, root, small):
        self.root, self.small = root, small
        self.contents = {
            "kestram": [PROPS[: len(PROPS) // 8], PROPS],
            "put": [RANDOM.randbytes(1 << 17), RANDOM.randbytes(1 << 18)],
            "pack": [RANDOM.randbytes(1 << 17), RANDOM.randbytes(1 << 18)],
        }
        # Sides 128 to 256 (the small file system holds them) and 1024 to 2048
        # (long enough a write for kills to fall inside it).
        for kind, (sample, header) in CONVERSIONS.items():
            small, large = (256, 2048) if sample == 1 else (128, 1024)
            self.contents[kind] = [RANDOM.randbytes(header + side * side * sample)
                                   for side in (small, large)]
        self.contents["img2raw"] = [png_of(map16) for map16 in self.contents["img2raw"]]
        self.figures = {kind: dict(runs=0, killed=0, full_disks=0, concurrent_pairs=0, held=0,
                                   broke=0, cleared_next_run=0)
                        for kind in self.contents}
        self.expected = {}
        # How long a whole run of the larger content takes, the median of
        # five: kills land anywhere from its start to a little past its end.
        self.duration = {}
        for kind, contents in self.contents.items():
            for i, content in enumerate(contents):
                self.expected[(kind, i)], _ = expected_output(kind, content)
            took = sorted(expected_output(kind, contents[1])[1] for _ in range(5))
            self.duration[kind] = took[2]
        self.plain_pack = expected_plain_pack(self.contents["pack"][0])
        self.half = {kind: expected_output(kind, self.contents[kind][0], half=True)[0]
                     for kind in CONVERSIONS}
        self.broken = []  # the replay lines of the runs that broke

    def count(self, kind, figure, by=1):
        self.figures[kind][figure] += by

    def check(self, what, job, names_before, old, allowed, replay, killed_outright=False):
        now = read(os.path.join(job.folder, job.target))
        names_now = set(os.listdir(job.folder))
        expected_names = names_before | ({job.target} if now is not None else set())
        left = names_now - expected_names
        if killed_outright and left and all(TEMPORARY.match(name) for name in left):
            # Killed outright: the next run must clear what it left.
            process = job.start()
            job.feed(process)
            process.wait(timeout=120)
            if not set(os.listdir(job.folder)) & left:
                self.count(job.kind, "cleared_next_run")
                names_now -= left
        ok = now in allowed and names_now == expected_names
        if ok:
            self.count(job.kind, "held")
        else:
            self.count(job.kind, "broke")
            self.broken.append(replay)
            left = sorted(names_now - names_before - {job.target})
            command = " ".join([os.path.basename(job.args[0])] + job.args[1:])
            print(f"soak: {what} broke: {command} ({self.run_details}); target {job.target}: "
                  f"before {'absent' if old is None else f'{len(old)} bytes'}, after "
                  f"{describe(now, old, allowed)}; left {left}\n"
                  f"  replay: {sys.argv[0]} {ARGS.bin} --seed {SEED} --replay {replay}",
                  file=sys.stderr)

    def fresh_folder(self, on_small=False):
        base = self.small if on_small else self.root
        for name in os.listdir(base):
            path = os.path.join(base, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        return base

    def setup(self, kind, folder, index, existed):
        job = Job(kind, folder, self.contents[kind][index])
        job.prepare()
        old = None
        if existed:
            old = OLD
            write(os.path.join(folder, job.target), old)
        return job, old

    def kill_run(self, kind=None, sig=None, delay=None, existed=None):
        kind = kind or RANDOM.choice(list(self.contents))
        existed = RANDOM.random() < 0.5 if existed is None else existed
        sig = sig or RANDOM.choice(SIGNALS)
        # Anywhere in the run, a few past its end included.
        delay = RANDOM.uniform(0, self.duration[kind] * 1.1) if delay is None else delay
        replay = f"kill:{kind}:{sig.name}:{delay:.6f}:{'existed' if existed else 'missing'}"
        folder = self.fresh_folder()
        job, old = self.setup(kind, folder, 1, existed)
        names = set(os.listdir(folder)) - {job.target}
        started = time.monotonic()
        process = job.start()
        job.feed(process)
        time.sleep(max(0.0, started + delay - time.monotonic()))
        try:
            process.send_signal(sig)
        except ProcessLookupError:
            pass
        status = process.wait(timeout=120)
        self.count(kind, "runs")
        if status < 0:
            self.count(kind, "killed")
        self.run_details = (f"{sig.name} {delay * 1000:.1f} ms after its start, of a run of "
                            f"{self.duration[kind] * 1000:.0f} ms; exit "
                            f"{'by ' + signal.Signals(-status).name if status < 0 else status}")
        # Killed outright, KESTRAM may leave the output it created empty.
        outright = status == -signal.SIGKILL
        allowed = [old, self.expected[(kind, 1)]]
        if outright and kind == "kestram" and not existed:
            allowed.append(b"")
        self.check("kill", job, names, old, allowed, replay, outright)

    def full_disk_run(self, kind=None, room=None, existed=None):
        if not self.small:
            return self.kill_run()
        kind = kind or RANDOM.choice(list(self.contents))
        existed = RANDOM.random() < 0.5 if existed is None else existed
        # Leaves a random part of the room the new file needs, often too little.
        need = len(self.expected[(kind, 0)])
        room = RANDOM.randint(0, need * 2) if room is None else room
        replay = f"full-disk:{kind}:{room}:{'existed' if existed else 'missing'}"
        folder = self.fresh_folder(on_small=True)
        job, old = self.setup(kind, folder, 0, existed)
        stat = os.statvfs(folder)
        free = stat.f_bavail * stat.f_frsize
        filler = max(0, free - room)
        try:
            write(os.path.join(folder, "filler"), b"\0" * filler)
        except OSError:
            pass
        names = set(os.listdir(folder)) - {job.target}
        process = job.start()
        job.feed(process)
        status = process.wait(timeout=120)
        self.count(kind, "runs")
        if status != 0:
            self.count(kind, "full_disks")
        self.run_details = (f"{room} bytes left on the disk of {need} the new file needs; "
                            f"exit {status}")
        self.check("full disk", job, names, old, [old, self.expected[(kind, 0)]], replay)

    def concurrent_pair(self, kind=None, existed=None):
        kind = kind or RANDOM.choice(list(self.contents))
        existed = RANDOM.random() < 0.5 if existed is None else existed
        replay = f"pair:{kind}:{'existed' if existed else 'missing'}"
        folder = self.fresh_folder()
        first, old = self.setup(kind, folder, 0, existed)
        # The second run writes something else to the same target (a
        # conversion: a quarter of the same heightmap, or 8-bit samples).
        second = Job(kind, folder, self.contents[kind][0 if kind in CONVERSIONS else 1],
                     half=True)
        names = set(os.listdir(folder)) - {first.target}
        if kind == "pack":
            # Both pack the same tree: the second differs only in its flags.
            second.args = [DATAFILE, "pack", "tree.arc", "tree"]
        processes = [first.start(), second.start()]
        first.feed(processes[0])
        second.feed(processes[1])
        statuses = [process.wait(timeout=120) for process in processes]
        self.run_details = f"two at once, the second {' '.join(second.args[1:])}; exits {statuses}"
        self.count(kind, "runs", 2)
        self.count(kind, "concurrent_pairs")
        allowed = [old, self.expected[(kind, 0)]]
        if kind == "pack":
            allowed.append(self.plain_pack)
        elif kind in CONVERSIONS:
            allowed.append(self.half[kind])
        else:
            allowed.append(self.expected[(kind, 1)])
        self.check("concurrent pair", first, names, old, allowed, replay)

    def run(self):
        end = time.monotonic() + SECONDS
        while time.monotonic() < end:
            RANDOM.choice([self.kill_run, self.kill_run, self.full_disk_run,
                           self.concurrent_pair])()

    def replay(self, wanted, times):
        """The one run `wanted` names (see the usage), `times` times over."""
        parts = wanted.split(":")
        try:
            what, kind, state = parts[0], parts[1], parts[-1]
            if kind not in self.contents or state not in ("existed", "missing"):
                raise ValueError(wanted)
            existed = state == "existed"
            if what == "kill" and len(parts) == 5:
                run = lambda: self.kill_run(kind, signal.Signals[parts[2]], float(parts[3]),
                                            existed)
            elif what == "full-disk" and len(parts) == 4:
                if not self.small:
                    raise SystemExit("soak: a full-disk replay needs the small file system (root)")
                run = lambda: self.full_disk_run(kind, int(parts[2]), existed)
            elif what == "pair" and len(parts) == 3:
                run = lambda: self.concurrent_pair(kind, existed)
            else:
                raise ValueError(wanted)
        except (IndexError, KeyError, ValueError):
            raise SystemExit(f"soak: no such run to replay: {wanted} (see --help)")
        for _ in range(times):
            run()


def png_of(map16):
    """The 16-bit PNG raw2tga writes of a square little-endian map."""
    folder = tempfile.mkdtemp()
    try:
        side = int((len(map16) // 2) ** 0.5)
        write(os.path.join(folder, "map.raw"), map16)
        subprocess.run([RAW2TGA, "--size", f"{side}x{side}", "--depth", "16", "map.raw",
                        "map.png"], cwd=folder, check=True)
        return read(os.path.join(folder, "map.png"))
    finally:
        shutil.rmtree(folder)


def expected_plain_pack(content):
    folder = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(folder, "tree"))
        write(os.path.join(folder, "tree", "a"), content)
        subprocess.run([DATAFILE, "pack", "tree.arc", "tree"], cwd=folder, check=True)
        return read(os.path.join(folder, "tree.arc"))
    finally:
        shutil.rmtree(folder)


def mount_small(root):
    small = os.path.join(root, "small")
    os.mkdir(small)
    if os.geteuid() != 0:
        return None
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", small],
                            capture_output=True)
    return small if result.returncode == 0 else None


def main():
    print(f"soak: seed {SEED}" + (f", replaying {ARGS.replay}" if ARGS.replay else ""), flush=True)
    top = tempfile.mkdtemp(prefix="soak-")
    work = os.path.join(top, "work")
    os.mkdir(work)
    small = mount_small(top)
    try:
        soak = Soak(work, small)
        print("soak: a whole run takes " + ", ".join(
            f"{kind} {seconds * 1000:.0f} ms" for kind, seconds in soak.duration.items()) +
              "; kills land anywhere in it", flush=True)
        if ARGS.replay:
            soak.replay(ARGS.replay, ARGS.repeat)
        else:
            soak.run()
    finally:
        if small:
            subprocess.run(["umount", small])
        shutil.rmtree(top, ignore_errors=True)
    total = {figure: sum(f[figure] for f in soak.figures.values())
             for figure in next(iter(soak.figures.values()))}
    length = f"{ARGS.repeat} replays" if ARGS.replay else f"{SECONDS:g} s"
    print(f"soak, seed {SEED}, {length}"
          f"{'' if small else ' (no small file system: no full disks)'}:")
    for name, f in list(soak.figures.items()) + [("in all", total)]:
        print(f"  {name}: {f['runs']} runs, {f['killed']} killed, {f['full_disks']} failed on a "
              f"full disk, {f['concurrent_pairs']} concurrent pairs; held {f['held']} (of them "
              f"{f['cleared_next_run']} with a temporary of a run killed outright, cleared by "
              f"the next run), broke {f['broke']}")
    if soak.broken:
        print(f"soak: {len(soak.broken)} broken run(s); replay one with "
              f"{sys.argv[0]} {ARGS.bin} --seed {SEED} --replay RUN, RUN one of: "
              + " ".join(sorted(set(soak.broken))))
    return 1 if total["broke"] else 0


if __name__ == "__main__":
    sys.exit(main())
