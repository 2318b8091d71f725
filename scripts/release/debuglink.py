#!/usr/bin/env python3
"""Checks that a debug file is the one a stripped PE DLL's debug link names: the same file name
and the same CRC-32 (the two fields of the .gnu_debuglink section that objcopy wrote).

    debuglink.py <file.dll> <file.dll.debug>

Exit status 0 when they match; 1, with the reason on stderr, otherwise."""
import os
import struct
import sys
import zlib


def section(image, wanted):
    """The raw bytes of the PE section named `wanted`, or None."""
    if image[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return None
    count = struct.unpack_from("<H", image, pe + 6)[0]
    symbols, symbol_count = struct.unpack_from("<II", image, pe + 12)
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional
    strings = symbols + 18 * symbol_count  # a name longer than 8 bytes is "/<offset>" there
    for i in range(count):
        header = table + 40 * i
        name = image[header:header + 8].rstrip(b"\0")
        if name.startswith(b"/") and symbols:
            at = strings + int(name[1:])
            name = image[at:image.index(b"\0", at)]
        size, offset = struct.unpack_from("<II", image, header + 16)
        if name == wanted:
            return image[offset:offset + size]
    return None


def main(dll, debug):
    with open(dll, "rb") as f:
        link = section(f.read(), b".gnu_debuglink")
    if link is None:
        sys.stderr.write(f"{dll}: no debug link (.gnu_debuglink)\n")
        return 1
    name = link[:link.index(b"\0")].decode()
    crc = struct.unpack_from("<I", link, (len(name) + 1 + 3) // 4 * 4)[0]
    with open(debug, "rb") as f:
        actual = zlib.crc32(f.read()) & 0xFFFFFFFF
    if name != os.path.basename(debug) or crc != actual:
        sys.stderr.write(f"{dll}: its debug link names {name} with CRC {crc:08x}; "
                         f"{debug} has CRC {actual:08x}\n")
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
