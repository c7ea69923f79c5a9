#!/usr/bin/env python3
"""Writes the release zip so that the same inputs always give the same bytes.

    release_zip.py OUTPUT FILE... [--source-dir DIR]

Each FILE is stored under its own name (no folders), in name order, uncompressed (so the bytes do
not depend on the zlib at hand), with permissions rw-r--r-- and one time for every entry: the
SOURCE_DATE_EPOCH of the environment, or else the time of the last commit of DIR (git log), or else
1980-01-01, the earliest a zip can hold.
"""
import argparse
import os
import subprocess
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def source_date_epoch(source_dir: str | None) -> int:
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        return int(value)
    if source_dir:
        try:
            out = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], check=True,
                                 capture_output=True, text=True).stdout.strip()
            if out:
                return int(out)
        except (OSError, subprocess.CalledProcessError, ValueError):
            pass
    return ZIP_EPOCH


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--source-dir")
    args = parser.parse_args()

    epoch = max(source_date_epoch(args.source_dir), ZIP_EPOCH)
    stamp = time.gmtime(epoch)[:6]
    entries = sorted((os.path.basename(path), path) for path in args.files)
    names = [name for name, _ in entries]
    if len(set(names)) != len(names):
        print(f"release_zip: two files share a name: {names}", file=sys.stderr)
        return 1

    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    temporary = args.output + ".tmp"
    with zipfile.ZipFile(temporary, "w", compression=zipfile.ZIP_STORED) as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_STORED
            info.create_system = 3  # the permissions below are Unix ones
            info.external_attr = 0o100644 << 16
            with open(path, "rb") as source:
                archive.writestr(info, source.read())
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
