#!/usr/bin/env python3
"""Checks that each 32-bit Windows program given is linked large-address-aware.

Such a program may use up to 4 GiB of address space on 64-bit Windows instead
of 2 GiB, which the converter needs to hold a large heightmap in memory. The
flag is bit 0x0020 of the Characteristics field of the PE file's COFF header.
"""
import struct
import sys

LARGE_ADDRESS_AWARE = 0x0020


def characteristics(path):
    with open(path, "rb") as image:
        data = image.read(4096)
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    # After the signature: Machine, NumberOfSections, TimeDateStamp,
    # PointerToSymbolTable, NumberOfSymbols, SizeOfOptionalHeader, Characteristics.
    (flags,) = struct.unpack_from("<H", data, pe_offset + 4 + 18)
    return flags


def main(paths):
    failures = 0
    for path in paths:
        try:
            flags = characteristics(path)
        except (OSError, ValueError) as error:
            print(f"FAIL: {path}: {error}")
            failures += 1
            continue
        if flags & LARGE_ADDRESS_AWARE:
            print(f"ok: {path}: characteristics 0x{flags:04x}")
        else:
            print(f"FAIL: {path}: not large-address-aware (characteristics 0x{flags:04x})")
            failures += 1
    return 1 if failures or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
