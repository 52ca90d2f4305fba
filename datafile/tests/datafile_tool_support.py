"""Helpers for the tests that run the built datafile command.

DATAFILE           the program under test
DATAFILE_LAUNCHER  optional command to run it with (an emulator, say)
DATAFILE_SCRAMBLE_SEED  the seed the program was built with (default 0x9E3779B9)
"""
import os
import shlex
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("DATAFILE", "")
LAUNCHER = shlex.split(os.environ.get("DATAFILE_LAUNCHER", ""))
# The second line of every wrong call's message, after the line that says what is wrong.
TRY_HELP = "Try 'datafile --help' for more information."
SEED = int(os.environ.get("DATAFILE_SCRAMBLE_SEED", "0x9E3779B9"), 0) & 0xFFFFFFFF


def scramble(block):
    """The scrambler, written out independently: a rolling XOR over 32-bit
    little-endian words keyed by the block's length."""
    out = bytearray(block)
    n = len(out)
    key = (~n ^ SEED) & 0xFFFFFFFF
    i = 0
    while n > 3:
        word = int.from_bytes(out[i : i + 4], "little") ^ key
        out[i : i + 4] = word.to_bytes(4, "little")
        r = key & 31
        key = (((key >> r) | (key << (32 - r))) & 0xFFFFFFFF) ^ n
        n -= 4
        i += 4
    return bytes(out)


class CommandTestCase(unittest.TestCase):
    """Each test runs in a fresh working directory."""

    def setUp(self):
        if not PROGRAM:
            self.fail("set DATAFILE to the program under test")
        self._previous = os.getcwd()
        self._dir = tempfile.TemporaryDirectory()
        os.chdir(self._dir.name)

    def tearDown(self):
        os.chdir(self._previous)
        self._dir.cleanup()

    def run_tool(self, *args, stdin=b""):
        return subprocess.run(
            LAUNCHER + [PROGRAM, *args], input=stdin, capture_output=True, timeout=120
        )

    def run_tool_to(self, stdout, *args):
        return subprocess.run(
            LAUNCHER + [PROGRAM, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=120
        )

    def put(self, name, content, *flags):
        result = self.run_tool("put", *flags, name, stdin=content)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")

    def cat(self, name, *flags):
        result = self.run_tool("cat", *flags, name)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def write(self, name, content):
        with open(name, "wb") as f:
            f.write(content)

    def read(self, name):
        with open(name, "rb") as f:
            return f.read()
