"""The three writers of the data file layer (kestram, datafile put, datafile
pack) replace a file touching only what they made: the user's files named
like any temporary stay, the file keeps what makes it the user's, a new name
appears only complete, links follow each program's rule, and interrupts and
size limits end a run cleanly.

KESTRAM   the kestram program
DATAFILE  the datafile program
LAUNCHER  optional command to run both with (an emulator, say)
"""
import os
import re
import resource
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

KESTRAM = os.environ.get("KESTRAM", "")
DATAFILE = os.environ.get("DATAFILE", "")
LAUNCHER = shlex.split(os.environ.get("LAUNCHER", ""))
UNDER_EMULATOR = bool(LAUNCHER)
POSIX_ONLY = unittest.skipIf(UNDER_EMULATOR, "POSIX files only")
# Under Wine (cmake/wine-run.sh), a signal reaches the Windows program when it
# is sent to wine's own process, which the launcher's script is not.
UNDER_WINE = UNDER_EMULATOR and LAUNCHER[-1].endswith("wine-run.sh")
# What a Windows program ended by Ctrl+C ends with (STATUS_CONTROL_C_EXIT),
# as Wine hands it to a POSIX parent: its low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def is_64bit_windows_program(path):
    """Whether `path` is a PE file for x86-64 (its header's machine field)."""
    try:
        with open(path, "rb") as program:
            header = program.read(4096)
        pe = int.from_bytes(header[60:64], "little")
        return header[pe:pe + 4] == b"PE\0\0" and header[pe + 4:pe + 6] == b"\x64\x86"
    except (OSError, ValueError):
        return False


def start_interruptible(args, **popen_args):
    """Starts a program so that a signal sent to the process returned reaches
    the program itself: natively as it is, under Wine through wine."""
    if not UNDER_WINE:
        return subprocess.Popen(LAUNCHER + args, **popen_args)
    subprocess.run(LAUNCHER + ["--start"], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, timeout=900)
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
               WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml="))
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(LAUNCHER[-1]), "..",
                                              "build-win32", "wineprefix"))
    return subprocess.Popen(["wine"] + args, env=env, **popen_args)

INPUT = b"\tPROP\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t10\r\n7\r\n\t\t20\r\n"
MOVED = b"\tPROP\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t11.000000\r\n7\r\n\t\t22.000000\r\n"
OLD = b"the user's old content\r\n" * 40
TEMPORARY = re.compile(r"^\.~lt[0-9a-f]{12}$")


def lookalikes(target):
    """Names of every form a temporary has had or has beside `target`."""
    return [target + ".~0", target + ".~1", target + ".~2", target + ".~3",
            target + ".~4242-1", ".~lt000000000000", ".~ltffffffffffff"]


class Writers(unittest.TestCase):
    def setUp(self):
        if not KESTRAM or not DATAFILE:
            self.fail("set KESTRAM and DATAFILE to the programs under test")
        self._previous = os.getcwd()
        self._dir = tempfile.TemporaryDirectory()
        os.chdir(self._dir.name)

    def tearDown(self):
        os.chdir(self._previous)
        for root, dirs, files in os.walk(self._dir.name):
            for name in dirs + files:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o700)
        self._dir.cleanup()

    # -- running the programs ------------------------------------------------

    def run_program(self, program, *args, stdin=b"", limit=None):
        def lower_limit():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return subprocess.run(LAUNCHER + [program, *args], input=stdin, capture_output=True,
                              timeout=120, preexec_fn=lower_limit if limit else None)

    def write(self, name, content):
        with open(name, "wb") as f:
            f.write(content)

    def read(self, name):
        with open(name, "rb") as f:
            return f.read()

    def kestram(self, target, *, limit=None):
        """Moves in.prp into qel_out.prp; `target` must be qel_out.prp."""
        self.assertEqual(target, "qel_out.prp")
        if not os.path.exists("in.prp"):
            self.write("in.prp", INPUT)
        return self.run_program(KESTRAM, "in.prp", "1", "2", limit=limit), MOVED

    def put(self, target, *, limit=None, content=b"new content\n" * 100):
        return self.run_program(DATAFILE, "put", "--", target, stdin=content,
                                limit=limit), content

    def pack(self, target, *, limit=None, content=b"packed " * 300):
        os.makedirs("tree", exist_ok=True)
        self.write("tree/a", content)
        result = self.run_program(DATAFILE, "pack", "--", target, "tree", limit=limit)
        return result, None

    def writers(self):
        return [("kestram", self.kestram, "qel_out.prp"), ("put", self.put, "t"),
                ("pack", self.pack, "a.arc")]

    def assert_no_temporaries(self):
        left = [name for name in os.listdir(".") if TEMPORARY.match(name)]
        self.assertEqual(left, [])

    def assert_succeeded(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    # -- the cases -----------------------------------------------------------

    def test_files_named_like_temporaries_are_never_touched(self):
        for writer, write, target in self.writers():
            for existed in (False, True):
                with self.subTest(writer=writer, existed=existed):
                    for name in lookalikes(target):
                        self.write(name, b"mine: " + name.encode())
                    if existed:
                        self.write(target, OLD)
                    result, expected = write(target)
                    self.assert_succeeded(result)
                    if expected is not None:
                        self.assertEqual(self.read(target), expected)
                    for name in lookalikes(target):
                        self.assertEqual(self.read(name), b"mine: " + name.encode())
                    for name in lookalikes(target) + [target]:
                        os.remove(name)

    def test_kestram_never_deletes_an_input_named_like_a_temporary(self):
        for name in lookalikes("qel_out.prp"):
            with self.subTest(input=name):
                self.write(name, INPUT)
                result = self.run_program(KESTRAM, name, "1", "2")
                self.assert_succeeded(result)
                self.assertEqual(self.read(name), INPUT)
                self.assertEqual(self.read("qel_out.prp"), MOVED)
                os.remove(name)

    def test_the_longest_names_can_be_written(self):
        # put takes the names the layer's opens take (247 bytes at most).
        for length in (240, 247, 253, 255):
            name = "n" * length
            for writer, write in (("put", self.put), ("pack", self.pack)):
                if writer == "put" and length > 247:
                    continue
                for existed in (False, True):
                    with self.subTest(writer=writer, length=length, existed=existed):
                        if existed:
                            self.write(name, OLD)
                        result, _ = write(name)
                        self.assert_succeeded(result)
                        self.assertNotEqual(self.read(name), OLD)
                        os.remove(name)
        self.assert_no_temporaries()

    def test_a_name_that_cannot_be_replaced_is_left_alone(self):
        os.mkdir("folder")
        self.write("readonly", OLD)
        os.chmod("readonly", 0o444)
        for writer, write in (("put", self.put), ("pack", self.pack)):
            for target in ("folder", "readonly"):
                with self.subTest(writer=writer, target=target):
                    result, _ = write(target)
                    self.assertEqual(result.returncode, 1)
        self.assertEqual(self.read("readonly"), OLD)
        self.assertEqual(os.listdir("folder"), [])
        self.assert_no_temporaries()

    @POSIX_ONLY
    def test_a_file_size_limit_is_reported_and_leaves_the_old_file_or_none(self):
        big = INPUT + b"x" * 20000 + b"\r\n"
        for writer, write, target in self.writers():
            for existed in (False, True):
                with self.subTest(writer=writer, existed=existed):
                    self.write("in.prp", big)
                    if existed:
                        self.write(target, OLD)
                    if writer == "kestram":
                        result, _ = write(target, limit=8192)
                    else:
                        result, _ = write(target, limit=8192, content=big)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertGreater(result.returncode, 0, "not killed by SIGXFSZ")
                    message = (result.stdout + result.stderr).decode()
                    self.assertRegex(message, "write|written")
                    if existed:
                        self.assertEqual(self.read(target), OLD)
                    else:
                        self.assertFalse(os.path.exists(target))
                    self.assert_no_temporaries()
                    if existed:
                        os.remove(target)

    ACL = (b"\x02\x00\x00\x00" + b"\x01\x00\x06\x00\xff\xff\xff\xff" +
           b"\x02\x00\x04\x00\xd2\x04\x00\x00" + b"\x04\x00\x04\x00\xff\xff\xff\xff" +
           b"\x10\x00\x04\x00\xff\xff\xff\xff" + b"\x20\x00\x00\x00\xff\xff\xff\xff")

    def make_users_file(self, target):
        """An old file with what makes it the user's: mode, xattr, ACL, owner."""
        self.write(target, OLD)
        os.chmod(target, 0o640)
        os.setxattr(target, "user.origin", b"level 3")
        os.setxattr(target, "system.posix_acl_access", self.ACL)
        if os.geteuid() == 0:
            os.chown(target, 4321, 4322)
        return os.stat(target)

    @POSIX_ONLY
    def test_the_replaced_file_keeps_owner_group_mode_attributes_and_acl(self):
        for writer, write, target in self.writers():
            if writer == "kestram":
                continue
            with self.subTest(writer=writer):
                before = self.make_users_file(target)
                result, _ = write(target)
                self.assert_succeeded(result)
                after = os.stat(target)
                self.assertNotEqual(self.read(target), OLD)
                self.assertEqual(stat.S_IMODE(after.st_mode), stat.S_IMODE(before.st_mode))
                self.assertEqual((after.st_uid, after.st_gid), (before.st_uid, before.st_gid))
                self.assertEqual(os.getxattr(target, "user.origin"), b"level 3")
                self.assertEqual(os.getxattr(target, "system.posix_acl_access"), self.ACL)

    @POSIX_ONLY
    def test_kestrams_output_is_a_new_file_as_its_part_deletes_and_creates_it(self):
        # The runner's owner and group, the umask's mode, nothing of the old.
        self.write("fresh", b"")
        fresh = os.stat("fresh")
        before = self.make_users_file("qel_out.prp")
        result, moved = self.kestram("qel_out.prp")
        self.assert_succeeded(result)
        after = os.stat("qel_out.prp")
        self.assertEqual(self.read("qel_out.prp"), moved)
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual(stat.S_IMODE(after.st_mode), stat.S_IMODE(fresh.st_mode))
        self.assertEqual((after.st_uid, after.st_gid), (fresh.st_uid, fresh.st_gid))
        self.assertNotIn("user.origin", os.listxattr("qel_out.prp"))
        self.assertNotIn("system.posix_acl_access", os.listxattr("qel_out.prp"))

    @POSIX_ONLY
    def test_a_file_with_several_names_is_replaced_under_the_name_given(self):
        for writer, write, target in self.writers():
            with self.subTest(writer=writer):
                self.write(target, OLD)
                os.link(target, "other name")
                result, _ = write(target)
                self.assert_succeeded(result)
                self.assertNotEqual(self.read(target), OLD)
                self.assertEqual(self.read("other name"), OLD)
                os.remove("other name")

    @POSIX_ONLY
    def test_kestram_deletes_a_link_named_qel_out_whatever_it_leads_to(self):
        os.mkdir("folder")
        self.write("readonly.prp", OLD)
        os.chmod("readonly.prp", 0o444)
        self.write("plain.prp", OLD)
        for leads_to in ("nowhere", "readonly.prp", "folder", "plain.prp"):
            with self.subTest(leads_to=leads_to):
                os.symlink(leads_to, "qel_out.prp")
                result, moved = self.kestram("qel_out.prp")
                self.assert_succeeded(result)
                self.assertFalse(os.path.islink("qel_out.prp"))
                self.assertEqual(self.read("qel_out.prp"), moved)
                os.remove("qel_out.prp")
        self.assertEqual(self.read("readonly.prp"), OLD)
        self.assertEqual(self.read("plain.prp"), OLD)
        self.assertEqual(os.listdir("folder"), [])

    @POSIX_ONLY
    def test_put_and_pack_replace_a_link_and_keep_the_file_it_led_to(self):
        self.write("linked", OLD)
        for writer, write in (("put", self.put), ("pack", self.pack)):
            for leads_to in ("linked", "nowhere"):
                with self.subTest(writer=writer, leads_to=leads_to):
                    os.symlink(leads_to, "target")
                    result, _ = write("target")
                    self.assert_succeeded(result)
                    self.assertFalse(os.path.islink("target"))
                    self.assertEqual(self.read("linked"), OLD)
                    self.assertFalse(os.path.exists("nowhere"))
                    os.remove("target")

    @POSIX_ONLY
    def test_an_interrupt_removes_what_the_run_made_and_ends_it_by_the_signal(self):
        # A compressed pack of a tree of some megabytes takes long enough for
        # the signal to land while the archive is written, whatever the delay
        # picked; what must hold holds at every moment.
        os.makedirs("tree")
        for i in range(48):
            self.write(f"tree/f{i:02}", os.urandom(1 << 18))
        # The archive a run that is not interrupted writes: a signal that lands
        # after the archive is in place (a slow exit, under a sanitizer say)
        # ends the run, but the archive it put there is complete.
        with tempfile.TemporaryDirectory() as elsewhere:
            complete_path = os.path.join(elsewhere, "a.arc")
            subprocess.run([DATAFILE, "pack", "--compressed", complete_path, "tree"],
                           check=True, stdout=subprocess.DEVNULL)
            with open(complete_path, "rb") as complete_file:
                complete = complete_file.read()
        interrupted = 0
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for existed in (False, True):
                for delay in (0.05, 0.3):
                    with self.subTest(signal=sig.name, existed=existed, delay=delay):
                        if existed:
                            self.write("a.arc", OLD)
                        process = subprocess.Popen(
                            [DATAFILE, "pack", "--compressed", "a.arc", "tree"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        try:
                            process.wait(timeout=delay)
                        except subprocess.TimeoutExpired:
                            process.send_signal(sig)
                        process.communicate(timeout=120)
                        self.assertIn(process.returncode, (0, -sig))
                        if process.returncode == -sig:
                            interrupted += 1
                            if not os.path.exists("a.arc"):
                                self.assertFalse(existed)
                            elif self.read("a.arc") != complete:
                                self.assertTrue(existed)
                                self.assertEqual(self.read("a.arc"), OLD)
                        elif process.returncode == 0:
                            self.assertEqual(self.read("a.arc"), complete)
                        self.assert_no_temporaries()
                        self.assertEqual(sorted(os.listdir(".")),
                                         ["a.arc", "tree"] if os.path.exists("a.arc") else ["tree"])
                        if os.path.exists("a.arc"):
                            os.remove("a.arc")
        print(f"{interrupted} of 12 packs interrupted", file=sys.stderr)

    @unittest.skipIf(UNDER_EMULATOR and not UNDER_WINE, "signals reach only native and Wine runs")
    def test_an_interrupted_kestram_removes_the_output_it_created_and_fails(self):
        # Interrupted once the empty output it creates is there (natively
        # SIGINT, under Wine the Ctrl+C it becomes): the run fails, by the
        # signal or (Windows) with STATUS_CONTROL_C_EXIT, never 0, and
        # leaves no output and no temporary; or, ended after its output was
        # in place, it leaves the whole moved copy.
        # Under Wine a run is slower, and each run costs more time.
        self.write("in.prp", INPUT * (150000 if UNDER_WINE else 600000))
        complete = self.run_program(KESTRAM, "in.prp", "1", "2")
        self.assert_succeeded(complete)
        moved = self.read("qel_out.prp")
        interrupted = 0
        delays = (0, 0.02, 0.1) if UNDER_WINE else (0, 0.005, 0.02, 0.05, 0.1)
        for delay in delays:
            with self.subTest(delay=delay):
                if os.path.exists("qel_out.prp"):
                    os.remove("qel_out.prp")
                process = start_interruptible([KESTRAM, "in.prp", "1", "2"],
                                              stdout=subprocess.DEVNULL)
                for _ in range(6000):
                    if os.path.exists("qel_out.prp") or process.poll() is not None:
                        break
                    time.sleep(0.005)
                time.sleep(delay)
                process.send_signal(signal.SIGINT)
                status = process.wait(timeout=120)
                if status == 0:
                    self.assertEqual(self.read("qel_out.prp"), moved)
                else:
                    self.assertEqual(status, CONTROL_C_EXIT if UNDER_WINE else -signal.SIGINT)
                    interrupted += 1
                    if os.path.exists("qel_out.prp"):
                        self.assertEqual(self.read("qel_out.prp"), moved)
                self.assert_no_temporaries()
                self.assertEqual(sorted(os.listdir(".")),
                                 ["in.prp", "qel_out.prp"] if os.path.exists("qel_out.prp")
                                 else ["in.prp"])
        print(f"{interrupted} of {len(delays)} KESTRAM runs interrupted", file=sys.stderr)
        if interrupted == 0 and UNDER_WINE and is_64bit_windows_program(KESTRAM):
            # 64-bit Wine has not been seen to pass a SIGINT on as a Ctrl+C
            # in time; the 32-bit build, the programs' target, must be
            # interrupted.
            self.skipTest("no Ctrl+C landed in the 64-bit build under Wine; every run complete")
        self.assertGreater(interrupted, 0)

    def test_two_runs_on_one_target_each_complete_or_fail_clearly(self):
        first, second = b"first run\n" * 5000, b"second run\n" * 5000
        for existed in (False, True):
            for attempt in range(10):
                with self.subTest(existed=existed, attempt=attempt):
                    if existed:
                        self.write("t", OLD)
                    runs = [subprocess.Popen(LAUNCHER + [DATAFILE, "put", "t"],
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE) for _ in (first, second)]
                    outcomes = [run.communicate(content, timeout=120)
                                for run, content in zip(runs, (first, second))]
                    codes = [run.returncode for run in runs]
                    for code, (_, err) in zip(codes, outcomes):
                        if code != 0:
                            self.assertEqual(code, 1)
                            self.assertRegex(err.decode(), "in use by another opener|already exists")
                    winners = [content for code, content in zip(codes, (first, second)) if code == 0]
                    self.assertTrue(winners or existed, codes)
                    now = self.read("t")
                    self.assertIn(now, winners + ([OLD] if existed and len(winners) < 2 else []))
                    self.assert_no_temporaries()
                    os.remove("t")


if __name__ == "__main__":
    unittest.main(verbosity=2)
