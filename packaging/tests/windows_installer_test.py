"""The Windows installers under Wine, in a Wine prefix of their own made for
the test in a temporary folder (with a home folder of its own, so that nothing
reaches the caller's desktop menus).

Each installer is installed silently with the PATH option (/S /ADDTOPATH):
its folder under Program Files must then hold the programs of the zip of the
same build, byte for byte, with the README, the notices and the uninstaller;
every program answers from there (--version, and KESTRAM's usage on /?), and
the command-line tools from a new command prompt through the PATH; the
Start-menu entry, the uninstall entry that Apps & Features lists, "Open with"
for .raw (not the default program of .raw) and the PATH entry are there. The
uninstaller in the uninstall entry is then run silently and Windows is
restarted, as the uninstaller's own temporary copy is deleted at the next
start; after that no file under drive C and no registry key or value may be
left or changed that was not so before the install.

Usage: windows_installer_test.py ZIP INSTALLER [ZIP INSTALLER]...
"""
import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# What each build's installer makes, by the name its zip ends in.
LAYOUT = {
    "win32": {"folder": "Program Files (x86)/Level tools", "key": "Level tools",
              "display": "Level tools {version}", "shortcut": "ORLIVAN.lnk",
              "progid": "LevelTools.ORLIVAN.Heightmap", "app": "ORLIVAN"},
    "win64": {"folder": "Program Files/Level tools", "key": "Level tools (64-bit)",
              "display": "Level tools {version} (64-bit)", "shortcut": "ORLIVAN (64-bit).lnk",
              "progid": "LevelTools.ORLIVAN64.Heightmap", "app": "ORLIVAN (64-bit)"},
}
UNINSTALL = r"Microsoft\Windows\CurrentVersion\Uninstall"
ENVIRONMENT = r"System\CurrentControlSet\Control\Session Manager\Environment"
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs"
PUBLISHER = "Level tools developers"
# Values that Wine rewrites by itself when it starts.
WINE_OWN_VALUES = {"DriverDateData"}


def read_registry(path):
    """The keys of a Wine registry file, each a dict of its values (as
    written, continuation lines joined), without the keys' time stamps."""
    keys = {}
    values = None
    pending = ""
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if pending:
            line = pending + line.lstrip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        header = re.match(r"^\[(.*)\](?: \d+)?$", line)
        if header:
            values = keys.setdefault(header.group(1).replace("\\\\", "\\").lower(), {})
        elif values is not None and line and not line.startswith("#"):
            name, _, data = line.partition("=")
            if name.startswith('"'):
                name = name[1:-1].replace("\\\\", "\\")
            values[name.lower()] = data
    return keys


def string_value(data):
    """A REG_SZ or REG_EXPAND_SZ value as text."""
    match = re.fullmatch(r'(?:str\(2\):)?"(.*)"', data or "")
    return match.group(1).replace('\\"', '"').replace("\\\\", "\\") if match else None


class Wine:
    def __init__(self, folder):
        self.prefix = folder / "prefix"
        home = folder / "home"
        home.mkdir()
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY") and not key.startswith("XDG_")}
        # No desktop menu entries or file types for the caller's desktop, no
        # .NET or HTML engine to download.
        self.env.update(WINEPREFIX=str(self.prefix), WINEARCH="win64", WINEDEBUG="-all",
                        HOME=str(home),
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def run(self, *arguments, timeout=180):
        return subprocess.run(["wine", *arguments], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def run_together(self, calls):
        """Runs the calls (argument lists) at the same time, on one Wine
        server, and gives their results in order."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(calls)) as pool:
            return list(pool.map(lambda arguments: self.run(*arguments), calls))

    def settle(self):
        """Waits for every program of the prefix and the server to end, which
        also writes the registry to disk."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300, check=True)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def snapshot(self):
        self.settle()
        drive = self.prefix / "drive_c"
        files = {str(path.relative_to(drive)) for path in drive.rglob("*")}
        registry = {}
        for hive, name in (("hklm", "system.reg"), ("hkcu", "user.reg")):
            for key, values in read_registry(self.prefix / name).items():
                registry[f"{hive}\\{key}"] = values
        return files, registry


def windows_path(relative):
    return "C:\\" + relative.replace("/", "\\")


def lookup(registry, key, value=None):
    """A key of HKLM\\Software in either view (64-bit, or the 32-bit
    programs' Wow6432Node), or one of its values."""
    for view in ("software\\", "software\\wow6432node\\"):
        found = registry.get(f"hklm\\{view}{key}".lower())
        if found is not None:
            return found if value is None else found.get(value.lower())
    return None


def difference(before, after):
    files_before, registry_before = before
    files_after, registry_after = after
    faults = [f"left on drive C: {name}" for name in sorted(files_after - files_before)]
    faults += [f"gone from drive C: {name}" for name in sorted(files_before - files_after)]
    for key in sorted(registry_after.keys() | registry_before.keys()):
        if key not in registry_before:
            faults.append(f"left in the registry: {key}")
            continue
        if key not in registry_after:
            faults.append(f"gone from the registry: {key}")
            continue
        old, new = registry_before[key], registry_after[key]
        for name in sorted(old.keys() | new.keys()):
            if old.get(name) != new.get(name) and name not in (v.lower() for v in WINE_OWN_VALUES):
                faults.append(f"registry value {key}\\{name}: {old.get(name)} -> {new.get(name)}")
    return faults


def first_line(run):
    text = run.stdout.decode(errors="replace").replace("\r\n", "\n")
    return text.splitlines()[0] if text.strip() else ""


def check_installed(wine, flavour, version, zip_path):
    layout = LAYOUT[flavour]
    drive = wine.prefix / "drive_c"
    folder = drive / layout["folder"]
    faults = []
    with zipfile.ZipFile(zip_path) as archive:
        expected = {info.filename.split("/", 1)[-1]: archive.read(info)
                    for info in archive.infolist() if not info.is_dir()}
    found = sorted(path.name for path in folder.iterdir()) if folder.is_dir() else []
    if found != sorted([*expected, "Uninstall.exe"]):
        return [f"{layout['folder']} holds {found}"]
    faults += [f"the installed {name} is not the zip's" for name, content in expected.items()
               if (folder / name).read_bytes() != content]

    # What each program answers: its version, KESTRAM (which has no
    # --version) its usage and exit status -1 on /?.
    programs = sorted(name for name in expected if name.lower().endswith(".exe"))
    calls = []
    for name in programs:
        stem = name.rsplit(".", 1)[0]
        switch, status, line = ("/?", 255, "Usage: KESTRAM file.prp x z") if stem == "KESTRAM" \
            else ("--version", 0, f"{stem.lower()} {version}")
        where = windows_path(f"{layout['folder']}/{name}")
        calls.append((where, [where, switch], status, line))
        if stem != "ORLIVAN":
            # A new command prompt finds the tool through the PATH.
            calls.append((f"{stem} in a command prompt", ["cmd", "/c", f"{stem} {switch}"], status,
                          line))
    runs = wine.run_together([arguments for _, arguments, _, _ in calls])
    for (call, arguments, status, line), run in zip(calls, runs):
        if run.returncode != status or first_line(run) != line:
            faults.append(f"{call} {arguments[-1]} gave {run.returncode}: {first_line(run)!r}")
    print(f"    {len(programs)} programs answer from {windows_path(layout['folder'])}, "
          f"the {len(programs) - 1} command-line ones also through the PATH")

    if not (drive / START_MENU / layout["shortcut"]).is_file():
        faults.append(f"no Start-menu entry {layout['shortcut']}")
    _, registry = wine.snapshot()
    entry = lookup(registry, f"{UNINSTALL}\\{layout['key']}")
    uninstaller = windows_path(f"{layout['folder']}/Uninstall.exe")
    if entry is None:
        faults.append(f"no uninstall entry {layout['key']}")
    else:
        wanted = {"DisplayName": layout["display"].format(version=version),
                  "DisplayVersion": version, "Publisher": PUBLISHER,
                  "UninstallString": f'"{uninstaller}"'}
        for name, value in wanted.items():
            if string_value(entry.get(name.lower())) != value:
                faults.append(f"the uninstall entry's {name} is {entry.get(name.lower())}")
    progids = registry.get("hklm\\software\\classes\\.raw\\openwithprogids", {})
    if layout["progid"].lower() not in progids:
        faults.append(f".raw has no Open-with entry {layout['progid']}: {progids}")
    if registry.get("hklm\\software\\classes\\.raw", {}).get("@"):
        faults.append("the installer made itself the default program of .raw")
    command = lookup(registry, f"Classes\\{layout['progid']}\\shell\\open\\command", "@")
    orlivan = windows_path(f"{layout['folder']}/ORLIVAN.EXE")
    if string_value(command) != f'"{orlivan}" "%1"':
        faults.append(f"Open with runs {command}")
    path = string_value(registry.get(f"hklm\\{ENVIRONMENT}".lower(), {}).get("path"))
    if windows_path(layout["folder"]).lower() not in (path or "").lower().split(";"):
        faults.append(f"the PATH is {path}")
    return faults


def install(wine, installer):
    run = wine.run(str(installer), "/S", "/ADDTOPATH")
    wine.settle()
    return [] if run.returncode == 0 else [f"/S /ADDTOPATH exited with {run.returncode}"]


def uninstall(wine, flavour):
    """Runs the uninstaller that the uninstall entry names, silently."""
    entry = lookup(wine.snapshot()[1], f"{UNINSTALL}\\{LAYOUT[flavour]['key']}")
    command = string_value((entry or {}).get("uninstallstring")) or ""
    if not command:
        return ["no uninstaller to run"]
    run = wine.run(command.strip('"'), "/S")
    wine.settle()
    return [] if run.returncode == 0 else [f"{command} /S exited with {run.returncode}"]


def left_behind(wine, before):
    """What the install and the uninstall left, after a restart: the
    uninstaller runs from a copy in the temporary folder, which Windows
    deletes when it starts again (the empty folder of that copy stays)."""
    wine.run("wineboot", "-r")
    after = wine.snapshot()
    copies = {name for name in after[0] - before[0]
              if re.fullmatch(r"users/[^/]+/Temp/~nsu\d*\.tmp", name)}
    return difference(before, (after[0] - copies, after[1]))


def system_path(wine):
    registry = wine.snapshot()[1]
    return string_value(registry.get(f"hklm\\{ENVIRONMENT}".lower(), {}).get("path"))


def set_system_path(wine, value):
    wine.run("reg", "add", f"HKLM\\{ENVIRONMENT}", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", value,
             "/f")
    wine.settle()


def test_installer(wine, zip_path, installer, version):
    flavour = re.search(r"-(win32|win64)\.zip$", str(zip_path)).group(1)
    before = wine.snapshot()
    faults = install(wine, installer)
    if faults:
        return faults
    faults += check_installed(wine, flavour, version, zip_path)
    # A file of the user's in the programs' folder stays, and so does the
    # folder.
    folder = wine.prefix / "drive_c" / LAYOUT[flavour]["folder"]
    notes = folder / "notes.txt"
    notes.write_text("mine\n")
    faults += uninstall(wine, flavour)
    if not notes.is_file() or notes.read_text() != "mine\n":
        faults.append("the uninstaller took a file of the user's from the programs' folder")
    notes.unlink(missing_ok=True)
    if folder.is_dir():
        folder.rmdir()
    faults += left_behind(wine, before)
    if not faults:
        print(f"    {installer.name}: installed, run, uninstalled (a file of the user's in its "
              "folder kept); nothing left on drive C (but the uninstaller's empty temporary "
              "folder) or in the registry")
    return faults


def test_path_too_long(wine, zip_path, installer):
    """A system PATH longer than the installer's strings hold is left as it
    was by the install and the uninstall, which otherwise go as ever."""
    flavour = re.search(r"-(win32|win64)\.zip$", str(zip_path)).group(1)
    original = system_path(wine)
    long_path = f"{original};C:\\Tools\\" + "x" * 1100
    set_system_path(wine, long_path)
    before = wine.snapshot()
    faults = install(wine, installer)
    if system_path(wine) != long_path:
        faults.append("the installer changed a PATH it could not read whole")
    if not (wine.prefix / "drive_c" / LAYOUT[flavour]["folder"] / "raw2tga.exe").is_file():
        faults.append("with a long PATH, the programs were not installed")
    faults += uninstall(wine, flavour)
    faults += left_behind(wine, before)
    set_system_path(wine, original)
    if not faults:
        print(f"    {installer.name}: a PATH of {len(long_path)} characters left as it was")
    return faults


def main(arguments):
    sys.stdout.reconfigure(line_buffering=True)
    pairs = list(zip(arguments[0::2], arguments[1::2]))
    if not pairs or len(arguments) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    version = re.search(r"-(\d+\.\d+\.\d+)-win(?:32|64)\.zip$", pairs[0][0]).group(1)
    faults = []
    folder = pathlib.Path(tempfile.mkdtemp(prefix="leveltools-installer-"))
    wine = Wine(folder)
    try:
        run = subprocess.run(["wineboot", "-i"], env=wine.env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=300)
        if run.returncode != 0:
            faults.append(f"wineboot -i exited with {run.returncode}")
        # The first programs in a new prefix still have Wine set up a little
        # (network cards; the display and font keys of the first 32-bit
        # program with windows), which is not the installer's doing: the
        # zips' ORLIVAN.EXE --version, from outside drive C, comes first.
        wine.run("cmd", "/c", "exit 0")
        for zip_path, _ in pairs:
            with zipfile.ZipFile(zip_path) as archive:
                for info in archive.infolist():
                    if info.filename.endswith("/ORLIVAN.EXE"):
                        unpacked = folder / pathlib.Path(zip_path).stem / "ORLIVAN.EXE"
                        unpacked.parent.mkdir()
                        unpacked.write_bytes(archive.read(info))
                        wine.run(str(unpacked), "--version")
        for zip_path, installer in pairs:
            if faults:
                break
            installer = pathlib.Path(installer)
            print(f"    {installer.name}: {installer.stat().st_size} bytes")
            faults += [f"{installer.name}: {fault}"
                       for fault in test_installer(wine, pathlib.Path(zip_path), installer,
                                                   version)]
        if not faults:
            zip_path, installer = pairs[0]
            installer = pathlib.Path(installer)
            faults += [f"{installer.name}: {fault}"
                       for fault in test_path_too_long(wine, zip_path, installer)]
    finally:
        wine.stop()
        shutil.rmtree(folder, ignore_errors=True)
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
