"""Envelopes and scrambled files exchanged between the datafile command and
Python's own zlib module and an independent scrambler."""
import random
import struct
import unittest
import zlib

from datafile_tool_support import CommandTestCase, scramble

SAMPLES = {
    "empty": b"",
    "one byte": b"\x00",
    "text": b"\tPROP\r\n\t\t100.000000\r\n" * 500,
    "noise": random.Random(7).randbytes(70001),
}


def envelope(content, level=9):
    return struct.pack("<I", len(content)) + zlib.compress(content, level)


class LayerWritesOtherDecoderReads(CommandTestCase):
    def test_envelope_is_a_length_and_a_level_nine_zlib_stream(self):
        for what, content in SAMPLES.items():
            if not content:
                continue  # nothing written leaves an empty file
            with self.subTest(what):
                self.put("f.dat", content, "--compressed")
                stored = self.read("f.dat")
                self.assertEqual(struct.unpack("<I", stored[:4])[0], len(content))
                self.assertEqual(stored[5] >> 6, 3, "header should announce level 9")
                decoder = zlib.decompressobj()
                self.assertEqual(decoder.decompress(stored[4:]), content)
                self.assertTrue(decoder.eof)
                self.assertEqual(decoder.unused_data, b"", "file longer than its envelope")

    def test_scrambled_envelope_unscrambles_over_the_whole_file(self):
        for what, content in SAMPLES.items():
            if not content:
                continue
            with self.subTest(what):
                self.put("f.dat", content, "--scrambled", "--compressed")
                plain = scramble(self.read("f.dat"))
                self.assertEqual(struct.unpack("<I", plain[:4])[0], len(content))
                self.assertEqual(zlib.decompress(plain[4:]), content)

    def test_scrambled_file_matches_the_independent_scrambler(self):
        for what, content in SAMPLES.items():
            with self.subTest(what):
                self.put("f.dat", content, "--scrambled")
                self.assertEqual(self.read("f.dat"), scramble(content))


class OtherCompressorWritesLayerReads(CommandTestCase):
    def test_level_nine_envelope_opens_in_every_read_mode(self):
        for what, content in SAMPLES.items():
            with self.subTest(what):
                self.write("f.dat", envelope(content))
                for mode in ([], ["--mapped"]):
                    self.assertEqual(self.cat("f.dat", "--compressed", *mode), content)

    def test_scrambled_envelope_and_scrambled_file_open(self):
        for what, content in SAMPLES.items():
            with self.subTest(what):
                self.write("s.dat", scramble(content))
                self.assertEqual(self.cat("s.dat", "--scrambled"), content)
                if content:
                    self.write("e.dat", scramble(envelope(content)))
                    self.assertEqual(self.cat("e.dat", "--scrambled", "--compressed"), content)

    def test_other_levels_and_trailing_bytes_decode(self):
        content = SAMPLES["text"]
        for level in (0, 1, 6):
            self.write("f.dat", envelope(content, level) + b"left behind")
            self.assertEqual(self.cat("f.dat", "--compressed"), content)


if __name__ == "__main__":
    unittest.main(verbosity=2)
