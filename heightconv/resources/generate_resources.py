#!/usr/bin/env python3
"""Turns orlivan_resources.json and its icon art into the program's resources.

Writes into the output folder:
  resource.h               the symbols, for C++ and for the resource script
  orlivan_resources.cpp    the tables the dialog framework lays out at run time
  orlivan.rc               the resource script of the Windows build
  orlivan.ico              icon 128: 32x32 and 16x16, 4 bits per pixel
  orlivan-32.png, orlivan-16.png   the same images for desktop menus
Only the standard library is used, so the build needs nothing but python3.
"""

import json
import os
import struct
import sys
import zlib

PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
TRANSPARENT = "."
CLASS_NAMES = {"Button": "Button", "Edit": "Edit", "Static": "Static"}


def fail(message):
    sys.stderr.write("generate_resources: %s\n" % message)
    sys.exit(1)


def read_art(path):
    """Returns [(width, height, rows)] with rows as lists of palette indices or None."""
    images = []
    current = None
    with open(path, encoding="ascii") as art:
        for number, line in enumerate(art, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("image "):
                width, height = (int(v) for v in line[6:].split("x"))
                current = (width, height, [])
                images.append(current)
                continue
            if current is None:
                fail("%s:%d: pixels before an image line" % (path, number))
            if len(line) != current[0]:
                fail("%s:%d: %d pixels, expected %d" % (path, number, len(line), current[0]))
            row = []
            for char in line:
                if char == TRANSPARENT:
                    row.append(None)
                elif char in "0123456789abcdef":
                    row.append(int(char, 16))
                else:
                    fail("%s:%d: '%s' is no colour" % (path, number, char))
            current[2].append(row)
    for width, height, rows in images:
        if len(rows) != height:
            fail("%s: image %dx%d has %d rows" % (path, width, height, len(rows)))
    return images


def rgba_bytes(image):
    width, height, rows = image
    out = bytearray()
    for row in rows:
        for index in row:
            if index is None:
                out += bytes((0, 0, 0, 0))
            else:
                out += bytes(PALETTE[index]) + b"\xff"
    return bytes(out)


def ico_bytes(images):
    """An icon file with one 4-bit DIB (colour bits plus AND mask) per image."""
    entries = []
    for width, height, rows in images:
        xor_stride = ((width * 4 + 31) // 32) * 4
        and_stride = ((width + 31) // 32) * 4
        header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0,
                             (xor_stride + and_stride) * height, 0, 0, 16, 0)
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
        xor = bytearray()
        mask = bytearray()
        for row in reversed(rows):  # DIB rows go bottom-up
            line = bytearray(xor_stride)
            bits = bytearray(and_stride)
            for x, index in enumerate(row):
                value = 0 if index is None else index
                line[x // 2] |= value << (4 if x % 2 == 0 else 0)
                if index is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
            xor += line
            mask += bits
        entries.append((width, height, header + palette + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for width, height, data in entries:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, _, data in entries:
        out += data
    return out


def png_bytes(image):
    width, height, _ = image
    raw = rgba_bytes(image)
    stride = width * 4
    scanlines = b"".join(b"\x00" + raw[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(scanlines, 9)) + chunk(b"IEND", b""))


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def symbol(value):
    return str(value)


def style_expr(names):
    return " | ".join(names) if names else "0"


def write_if_changed(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    if os.path.exists(path):
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    with open(path, "wb") as out:
        out.write(data)


def resource_header(res):
    lines = ["// Generated from orlivan_resources.json; edit that file instead.", "#pragma once", ""]
    for name, value in res["symbols"].items():
        lines.append("#define %s %d" % (name, value))
    return "\n".join(lines) + "\n"


def tables_source(res, icons):
    out = ["// Generated from orlivan_resources.json; edit that file instead.",
           '#include "heightconv/resources/orlivan_resources.h"', "", '#include "heightconv/resources/resource.h"', "",
           "namespace heightconv {", "namespace {", "", "using namespace dialogkit;", ""]
    for dialog in res["dialogs"]:
        out.append("constexpr ControlTemplate k%sControls[] = {" % dialog["id"])
        for control in dialog["controls"]:
            x, y, cx, cy = control["rect"]
            out.append("    {%s, ControlClass::%s, %s, %s, %d, %d, %d, %d, %s}," % (
                symbol(control["id"]), control["class"], c_string(control.get("text", "")),
                symbol(control.get("icon", 0)), x, y, cx, cy, style_expr(control["style"])))
        out.append("};")
    out.append("constexpr DialogTemplate kDialogs[] = {")
    for dialog in res["dialogs"]:
        cx, cy = dialog["size"]
        font, points = dialog["font"]
        out.append("    {%s, %s, %s, %d, %d, %s, %d, %s, %s, k%sControls}," % (
            dialog["id"], "true" if dialog["extended"] else "false", c_string(dialog["caption"]),
            cx, cy, c_string(font), points, style_expr(dialog["style"]),
            style_expr(dialog["exStyle"]), dialog["id"]))
    out.append("};")
    out.append("constexpr StringResource kStrings[] = {")
    for entry in res["strings"]:
        out.append("    {%s, %s}," % (entry["id"], c_string(entry["text"])))
    out.append("};")
    for icon, images in icons:
        for width, height, rows in images:
            data = rgba_bytes((width, height, rows))
            out.append("constexpr std::uint8_t k%s_%dx%d[] = {" % (icon["id"], width, height))
            for start in range(0, len(data), 16):
                out.append("    " + ", ".join(str(b) for b in data[start:start + 16]) + ",")
            out.append("};")
        out.append("constexpr IconImage k%sImages[] = {" % icon["id"])
        for width, height, _ in images:
            out.append("    {%d, %d, k%s_%dx%d}," % (width, height, icon["id"], width, height))
        out.append("};")
    out.append("constexpr IconResource kIcons[] = {")
    for icon, _ in icons:
        out.append("    {%s, k%sImages}," % (icon["id"], icon["id"]))
    out.append("};")
    out += ["", "constexpr ResourceTable kResources{kDialogs, kStrings, kIcons};", "",
            "}  // namespace", "",
            "const dialogkit::ResourceTable& OrlivanResources() { return kResources; }", "",
            "}  // namespace heightconv", ""]
    return "\n".join(out)


def resource_script(res):
    out = ["// Generated from orlivan_resources.json; edit that file instead.",
           '#include "heightconv/dialogkit/windows_api.h"',
           '#include "heightconv/resources/resource.h"', "",
           "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US", ""]
    for icon in res["icons"]:
        out.append('%s ICON "%s"' % (icon["id"], icon["file"]))
    out.append("")
    for dialog in res["dialogs"]:
        cx, cy = dialog["size"]
        font, points = dialog["font"]
        kind = "DIALOGEX" if dialog["extended"] else "DIALOG"
        out.append("%s %s 0, 0, %d, %d" % (dialog["id"], kind, cx, cy))
        out.append("STYLE " + style_expr(dialog["style"]))
        if dialog["exStyle"]:
            out.append("EXSTYLE " + style_expr(dialog["exStyle"]))
        out.append("CAPTION " + c_string(dialog["caption"]))
        if dialog["extended"]:
            out.append("FONT %d, %s, 0, 0, 0x1" % (points, c_string(font)))
        else:
            out.append("FONT %d, %s" % (points, c_string(font)))
        out.append("BEGIN")
        for control in dialog["controls"]:
            x, y, cx, cy = control["rect"]
            text = str(res["symbols"][control["icon"]]) if "icon" in control else c_string(
                control.get("text", ""))
            # Every control spelled out as CONTROL with its whole style, so no
            # statement adds or drops a style behind our back.
            out.append("    CONTROL %s, %s, %s, %s | WS_CHILD | WS_VISIBLE, %d, %d, %d, %d" % (
                text, symbol(control["id"]), c_string(CLASS_NAMES[control["class"]]),
                style_expr(control["style"]), x, y, cx, cy))
        out.append("END")
        out.append("")
    out.append("STRINGTABLE")
    out.append("BEGIN")
    for entry in res["strings"]:
        out.append("    %s %s" % (entry["id"], c_string(entry["text"])))
    out.append("END")
    out.append("")
    version = res["version"]
    out += ["1 VERSIONINFO",
            " FILEVERSION %s" % ",".join(str(v) for v in version["fileVersion"]),
            " PRODUCTVERSION %s" % ",".join(str(v) for v in version["productVersion"]),
            " FILEFLAGSMASK 0x3fL", " FILEFLAGS 0x0L",
            " FILEOS %s" % version["fileOs"], " FILETYPE %s" % version["fileType"],
            " FILESUBTYPE 0x0L", "BEGIN", '    BLOCK "StringFileInfo"', "    BEGIN",
            '        BLOCK "%s"' % version["block"], "        BEGIN"]
    for key, value in version["strings"]:
        out.append('            VALUE "%s", "%s\\0"' % (key, value))
    out += ["        END", "    END", '    BLOCK "VarFileInfo"', "    BEGIN",
            '        VALUE "Translation", 0x%x, %d' % tuple(version["translation"]), "    END",
            "END", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        fail("usage: generate_resources.py RESOURCES.json OUTPUT_DIR")
    source, out_dir = argv[1], argv[2]
    with open(source, encoding="utf-8") as description:
        res = json.load(description)
    os.makedirs(out_dir, exist_ok=True)
    icons = []
    for icon in res["icons"]:
        images = read_art(os.path.join(os.path.dirname(source), icon["art"]))
        icons.append((icon, images))
        write_if_changed(os.path.join(out_dir, icon["file"]), ico_bytes(images))
        for image in images:
            write_if_changed(os.path.join(out_dir, "%s-%d.png" % (icon["png"], image[0])),
                             png_bytes(image))
    write_if_changed(os.path.join(out_dir, res["header"]), resource_header(res))
    write_if_changed(os.path.join(out_dir, "orlivan_resources.cpp"), tables_source(res, icons))
    write_if_changed(os.path.join(out_dir, "orlivan.rc"), resource_script(res))


if __name__ == "__main__":
    main(sys.argv)
