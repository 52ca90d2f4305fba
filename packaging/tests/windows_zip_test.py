"""The Windows zip holds the four programs and the README as text with CR LF
line ends, in one folder, and nothing else.

Usage: windows_zip_test.py README.md ZIP
"""
import pathlib
import sys
import zipfile

PROGRAMS = ["KESTRAM.EXE", "ORLIVAN.EXE", "raw2tga.exe", "datafile.exe"]


def main(readme_path, zip_path):
    readme = pathlib.Path(readme_path).read_bytes()
    faults = []
    with zipfile.ZipFile(zip_path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        folders = {name.split("/")[0] for name in names}
        leaves = sorted(name.split("/", 1)[-1] for name in names)
        if len(folders) != 1 or leaves != sorted([*PROGRAMS, "README.txt"]):
            faults.append(f"the zip holds {names}")
        for name in names:
            content = archive.read(name)
            if name.endswith("README.txt"):
                if content.count(b"\n") != content.count(b"\r\n"):
                    faults.append("README.txt has lines that do not end in CR LF")
                if content.replace(b"\r\n", b"\n") != readme:
                    faults.append("README.txt says other than README.md")
            elif content[:2] != b"MZ":
                faults.append(f"{name} is no Windows program")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if not faults:
        print(f"    {pathlib.Path(zip_path).name}: {len(names)} files, "
              f"{pathlib.Path(zip_path).stat().st_size} bytes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
