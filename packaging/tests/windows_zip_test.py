"""A Windows zip, of the 32-bit or the 64-bit build: one folder with the five
programs, the README for Windows users and the licence notices, both as text
with CR LF line ends, and nothing else. Every program carries version information, and every library that the
linker built into a program (as its map says) has its notice. The README names
every verb and option that the programs' --help lists, as the programs of the
zip print it under Wine (cmake/wine-run.sh) when the test runs.

Usage: windows_zip_test.py SOURCE_DIR ZIP LINK_MAP_DIR
"""
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

PROGRAMS = ["KESTRAM.EXE", "ORLIVAN.EXE", "raw2tga.exe", "img2raw.exe", "datafile.exe"]
TEXTS = ["README.txt", "LICENSES.txt"]

# The notice of each statically linked component: its heading in
# LICENSES.txt and a line of its copyright.
NOTICES = {
    "winpthreads": "Copyright (c) 2011-2016 mingw-w64 project",
    "mingw-w64 runtime": "Copyright (c) 2009-2016 the mingw-w64 project",
    "GCC runtime": "GCC RUNTIME LIBRARY EXCEPTION",
    "zlib": "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler",
}

# ORLIVAN has fixed version values of its own, from its resource description.
ORLIVAN_VERSION = {
    "FileVersion": "1, 0, 0, 1", "ProductVersion": "1, 0, 0, 1",
    "FileDescription": "ORLIVAN MFC Application", "InternalName": "ORLIVAN",
    "OriginalFilename": "ORLIVAN.EXE", "ProductName": "ORLIVAN Application",
}


def project_version(source_dir):
    text = (source_dir / "CMakeLists.txt").read_text()
    return re.search(r"project\(leveltools VERSION (\d+\.\d+\.\d+)", text).group(1)


def resource_data(image, type_id):
    """The bytes of the first resource of TYPE_ID in a PE32 or PE32+ image
    (a 32-bit or a 64-bit program), or None."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    # The data directories follow the optional header's fixed part, 16 bytes
    # longer in a PE32+ image, whose addresses and sizes take 64 bits.
    directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    table = [struct.unpack_from("<8xIIII", image, optional + optional_size + 40 * i)
             for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} outside the sections")

    base = offset(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + ids):
            yield struct.unpack_from("<II", image, base + directory + 16 + 8 * i)

    for name, target in entries(0):
        if name == type_id and target & 0x80000000:
            level = target & 0x7FFFFFFF
            while True:
                _, target = next(entries(level))
                if not target & 0x80000000:
                    rva, size = struct.unpack_from("<II", image, base + target)
                    return image[offset(rva):offset(rva) + size]
                level = target & 0x7FFFFFFF
    return None


def version_strings(block):
    """The fixed file version and the strings of a VS_VERSIONINFO block."""
    strings = {}
    fixed = None

    def node(at, end):
        nonlocal fixed
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        key_end = block.index(b"\0\0", at + 6)
        while (key_end - at - 6) % 2:
            key_end = block.index(b"\0\0", key_end + 1)
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_size]
        if key == "VS_VERSION_INFO" and value_size >= 52:
            fixed = struct.unpack_from("<4I", value, 8)
        elif kind == 1 and value_size:
            strings[key] = value.decode("utf-16-le").rstrip("\0")
        child = (value_at + value_size + 3) & ~3
        while child < min(at + length, end):
            child_length = struct.unpack_from("<H", block, child)[0]
            if child_length == 0:
                break
            node(child, at + length)
            child = (child + child_length + 3) & ~3

    node(0, len(block))
    return fixed, strings


def version_faults(name, image, version):
    block = resource_data(image, 16)
    if block is None:
        return [f"{name} has no version information"]
    fixed, strings = version_strings(block)
    if name == "ORLIVAN.EXE":
        expected, fixed_expected = ORLIVAN_VERSION, (0x10000, 1, 0x10000, 1)
    else:
        major, minor, patch = map(int, version.split("."))
        ms, ls = major << 16 | minor, patch << 16
        expected = {"FileVersion": version, "ProductVersion": version,
                    "OriginalFilename": name, "InternalName": name.rsplit(".", 1)[0]}
        fixed_expected = (ms, ls, ms, ls)
    faults = [f"{name}: {key} is {strings.get(key)!r}, not {value!r}"
              for key, value in expected.items() if strings.get(key) != value]
    if fixed != fixed_expected:
        faults.append(f"{name}: the fixed version is {fixed}")
    if not strings.get("FileDescription"):
        faults.append(f"{name} has no FileDescription")
    return faults


def linked_files(link_map, build_root):
    """The archives a member was taken from and the objects loaded, outside
    the build: what the linker took from the system."""
    text = link_map.read_text(errors="replace")
    found = set(re.findall(r"(?m)^(/[^\s(]+\.a)\(", text))
    found |= set(re.findall(r"(?m)^LOAD (/\S+\.o(?:bj)?)$", text))
    paths = {os.path.realpath(path) for path in found}
    return {path for path in paths if not path.startswith(str(build_root))}


def component_of(path):
    if os.path.basename(path) in ("libpthread.a", "libwinpthread.a"):
        return "winpthreads"
    owner = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    package = owner.stdout.split(":", 1)[0] if owner.returncode == 0 else ""
    if package == "libz-mingw-w64-dev":
        return "zlib"
    if package.startswith(("gcc-mingw-w64", "g++-mingw-w64")):
        return "GCC runtime"
    if package.startswith("mingw-w64-") and package.endswith("-dev"):
        return "mingw-w64 runtime"
    return None


def licence_faults(notices, link_map_dir, build_root):
    faults = []
    maps = sorted(pathlib.Path(link_map_dir).glob("*.map"))
    if len(maps) != len(PROGRAMS):
        faults.append(f"link maps: {[m.name for m in maps]}")
    components = set()
    for link_map in maps:
        for path in sorted(linked_files(link_map, build_root)):
            component = component_of(path)
            if component is None:
                faults.append(f"{link_map.stem} links {path}, which has no notice")
            components.add(component)
    for component in sorted(c for c in components if c):
        if not re.search(rf"(?m)^{re.escape(component)}\r?$", notices) or \
                NOTICES[component] not in notices:
            faults.append(f"LICENSES.txt lacks the notice of {component}")
    if not {"GCC runtime", "zlib", "winpthreads"} <= components:
        faults.append(f"the link maps name only {sorted(filter(None, components))}")
    return faults, sorted(filter(None, components))


def help_text(source_dir, program):
    """What PROGRAM (a path) prints for --help under Wine: its usage."""
    switch = "/?" if os.path.basename(program).upper() == "KESTRAM.EXE" else "--help"
    run = subprocess.run(["bash", str(source_dir / "cmake/wine-run.sh"), program, switch],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return run.stdout.decode(errors="replace").replace("\r\n", "\n"), run.returncode


def help_words(text, name):
    """The options (--name, -x) and verbs (a lower-case word after the
    program's NAME at the start of a usage line) that a help text lists."""
    options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", text))
    verbs = set()
    for line in text.splitlines():
        match = re.match(rf"\s*(?:Usage:\s*)?(?i:{re.escape(name)})\s+([a-z][a-z0-9-]*)(?:\s|$)",
                         line)
        if match:
            verbs.add(f"{name} {match.group(1)}")
    return options, verbs


def readme_faults(source_dir, zip_path, readme):
    """Every verb and option of every program's --help named in README.txt."""
    text = readme.decode()
    faults = []
    with tempfile.TemporaryDirectory() as folder, zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            leaf = info.filename.split("/", 1)[-1]
            if not leaf.lower().endswith(".exe"):
                continue
            program = os.path.join(folder, leaf)
            with open(program, "wb") as out:
                out.write(archive.read(info))
            usage, status = help_text(source_dir, program)
            if not usage.strip():
                faults.append(f"{leaf} --help printed nothing (exit status {status})")
                continue
            options, verbs = help_words(usage, leaf.rsplit(".", 1)[0].lower())
            for option in sorted(options):
                if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text):
                    faults.append(f"README.txt does not name {leaf}'s option {option}")
            for verb in sorted(verbs):
                if not re.search(rf"(?<![\w-]){re.escape(verb)}(?![\w-])", text, re.IGNORECASE):
                    faults.append(f"README.txt does not name the verb '{verb}'")
            print(f"    README.txt held against {leaf} {'/?' if not options else '--help'}: "
                  f"{len(options)} option(s)" + (f", {len(verbs)} verb(s)" if verbs else ""))
    return faults


def main(source_dir, zip_path, link_map_dir):
    source_dir = pathlib.Path(source_dir)
    version = project_version(source_dir)
    readme = (source_dir / "packaging/windows/README.txt").read_bytes()
    readme = readme.replace(b"@PROJECT_VERSION@", version.encode())
    faults = []
    notices = ""
    with zipfile.ZipFile(zip_path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        folders = {name.split("/")[0] for name in names}
        leaves = sorted(name.split("/", 1)[-1] for name in names)
        if len(folders) != 1 or leaves != sorted([*PROGRAMS, *TEXTS]):
            faults.append(f"the zip holds {names}")
        for name in names:
            leaf = name.split("/", 1)[-1]
            content = archive.read(name)
            if leaf in TEXTS:
                if content.count(b"\n") != content.count(b"\r\n"):
                    faults.append(f"{leaf} has lines that do not end in CR LF")
                if leaf == "README.txt" and content.replace(b"\r\n", b"\n") != readme:
                    faults.append("README.txt is not the README for Windows users")
                if leaf == "LICENSES.txt":
                    notices = content.decode()
            elif content[:2] != b"MZ":
                faults.append(f"{name} is no Windows program")
            else:
                faults.extend(version_faults(leaf, content, version))
    build_root = pathlib.Path(link_map_dir).resolve().parent.parent
    licence, components = licence_faults(notices, link_map_dir, build_root)
    faults.extend(licence)
    faults.extend(readme_faults(source_dir, zip_path, readme))
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if not faults:
        print(f"    {pathlib.Path(zip_path).name}: {pathlib.Path(zip_path).stat().st_size} bytes")
        with zipfile.ZipFile(zip_path) as archive:
            for info in archive.infolist():
                print(f"      {info.file_size:>9}  {info.filename}")
        print(f"    notices for every linked component: {', '.join(components)}")
        print("    version information in every program")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
