#!/usr/bin/env python3
"""Reads the fields of a 32-bit PE image that make it reproducible and hardened.

    pe_header.py FILE [--require-flags 0x8140]

Prints TimeDateStamp, CheckSum (stored and recomputed) and DllCharacteristics with the names of its
bits. With --require-flags, exits 1 unless every bit given is set, the time stamp is 0 and the
stored checksum is 0 or the image's true checksum.
"""
import argparse
import struct
import sys

FLAG_NAMES = {
    0x0020: "HIGH_ENTROPY_VA",
    0x0040: "DYNAMIC_BASE",
    0x0080: "FORCE_INTEGRITY",
    0x0100: "NX_COMPAT",
    0x0200: "NO_ISOLATION",
    0x0400: "NO_SEH",
    0x0800: "NO_BIND",
    0x1000: "APPCONTAINER",
    0x2000: "WDM_DRIVER",
    0x4000: "GUARD_CF",
    0x8000: "TERMINAL_SERVER_AWARE",
}


def pe_checksum(data: bytes, checksum_offset: int) -> int:
    """The image checksum as Windows computes it (CheckSumMappedFile), the field itself as 0."""
    image = bytearray(data)
    image[checksum_offset:checksum_offset + 4] = b"\0\0\0\0"
    if len(image) % 2:
        image.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", image):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--require-flags", type=lambda text: int(text, 0))
    args = parser.parse_args()

    data = open(args.file, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        print(f"{args.file}: not a PE image", file=sys.stderr)
        return 1
    timestamp = struct.unpack_from("<I", data, pe + 8)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic != 0x10B:
        print(f"{args.file}: not a 32-bit image (optional header magic {magic:#x})", file=sys.stderr)
        return 1
    checksum_offset = optional + 64
    checksum = struct.unpack_from("<I", data, checksum_offset)[0]
    flags = struct.unpack_from("<H", data, optional + 70)[0]
    computed = pe_checksum(data, checksum_offset)
    names = " ".join(name for bit, name in FLAG_NAMES.items() if flags & bit)
    print(f"TimeDateStamp {timestamp:#010x}")
    print(f"CheckSum {checksum:#010x} (computed {computed:#010x})")
    print(f"DllCharacteristics {flags:#06x} ({names})")

    if args.require_flags is None:
        return 0
    problems = []
    if flags & args.require_flags != args.require_flags:
        problems.append(f"DllCharacteristics {flags:#06x} lacks {args.require_flags & ~flags:#06x}")
    if timestamp != 0:
        problems.append(f"the time stamp is {timestamp:#x}, not 0")
    if checksum not in (0, computed):
        problems.append(f"the checksum {checksum:#x} is not the image's ({computed:#x})")
    for problem in problems:
        print(f"{args.file}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
