"""What differs between two builds of one Debian package, for a person to read:
the control fields, the members' names, modes, owners and times, and for each
file whose content differs, which ELF sections differ (or that it is not ELF).
A difference in the build ID alone means that the same machine code was built
by compilers or headers that were not the same in the two builds.

Usage: deb_difference.py FIRST.deb SECOND.deb
Prints the differences; exit status 0 when there is none, 1 otherwise.
"""
import difflib
import io
import struct
import subprocess
import sys
import tarfile

BUILD_ID = ".note.gnu.build-id"


def tar_of(deb, part):
    data = subprocess.run(["dpkg-deb", part, deb], capture_output=True, check=True).stdout
    return tarfile.open(fileobj=io.BytesIO(data))


def members(archive):
    result = {}
    for info in archive.getmembers():
        content = archive.extractfile(info).read() if info.isfile() else None
        kind = ("directory" if info.isdir() else "file" if info.isfile() else
                f"link to {info.linkname}" if info.issym() or info.islnk() else "special file")
        header = f"{kind}, mode {info.mode:o}, {info.uname}/{info.gname}, time {info.mtime}"
        result[info.name] = (header, content)
    return result


def elf_sections(image):
    """Section name -> bytes of a 64- or 32-bit little-endian ELF image."""
    if image[:4] != b"\x7fELF" or image[5] != 1:
        return None
    wide = image[4] == 2
    if wide:
        shoff, = struct.unpack_from("<Q", image, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", image, 0x3A)
        layout, fields = "<IIQQQQIIQQ", (0, 4, 5)
    else:
        shoff, = struct.unpack_from("<I", image, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", image, 0x2E)
        layout, fields = "<IIIIIIIIII", (0, 4, 5)
    headers = [struct.unpack_from(layout, image, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][fields[1]]
    sections = {}
    for header in headers:
        name_at, offset, size = (header[i] for i in fields)
        end = image.index(b"\0", names_at + name_at)
        name = image[names_at + name_at:end].decode(errors="replace")
        kind = header[1]
        sections[name] = b"" if kind == 8 else image[offset:offset + size]  # 8: NOBITS
    return sections


def content_difference(name, first, second):
    if first is None and second is None:
        return []
    if first is None or second is None:
        return [f"{name}: a file in one build only"]
    if first == second:
        return []
    a, b = elf_sections(first), elf_sections(second)
    if a is None or b is None:
        return [f"{name}: the content differs ({len(first)} and {len(second)} bytes)"]
    differing = sorted(n for n in set(a) | set(b) if a.get(n) != b.get(n))
    if differing == [BUILD_ID]:
        return [f"{name}: only the build ID ({BUILD_ID}) differs; the machine code is the "
                "same, so the two builds ran with other compilers, libraries or headers"]
    return [f"{name}: the ELF sections {', '.join(differing)} differ"]


def differences(first_deb, second_deb):
    found = []
    for part, label in (("--ctrl-tarfile", "control"), ("--fsys-tarfile", "data")):
        first, second = members(tar_of(first_deb, part)), members(tar_of(second_deb, part))
        for name in sorted(set(first) | set(second)):
            if name not in first or name not in second:
                found.append(f"{label} {name}: only in the {'second' if name in second else 'first'}")
                continue
            (header_a, content_a), (header_b, content_b) = first[name], second[name]
            if header_a != header_b:
                found.append(f"{label} {name}: {header_a} against {header_b}")
            if content_a != content_b and label == "control" and name.endswith("control"):
                diff = difflib.unified_diff(content_a.decode().splitlines(),
                                            content_b.decode().splitlines(), lineterm="", n=0)
                found.append(f"control {name}:\n      " + "\n      ".join(list(diff)[2:]))
            else:
                found.extend(f"{label} {line}" for line in
                             content_difference(name, content_a, content_b))
    if not found:
        a = open(first_deb, "rb").read()
        b = open(second_deb, "rb").read()
        if a != b:
            found.append("the members are the same; the ar or tar framing or the compression "
                         "differs")
    return found


def main(first_deb, second_deb):
    found = differences(first_deb, second_deb)
    for line in found:
        print(f"    {line}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
