#!/usr/bin/env python3
"""The comparison of throughput_bench: reads FILE_ID.DIZ of every ZIP below a
directory with zipfile and writes a simple list, each archive's path and then
its description.   zipfile_list.py DIRECTORY LIST"""
import os
import sys
import zipfile


def description(path):
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if info.filename.upper() == "FILE_ID.DIZ" and not info.is_dir():
                    return archive.read(info)[:65536]
    except (OSError, zipfile.BadZipFile):
        pass
    return b""


with open(sys.argv[2], "wb") as listing:
    for directory, subdirectories, files in os.walk(sys.argv[1]):
        subdirectories.sort()
        for name in sorted(files):
            if name.lower().endswith(".zip"):
                path = os.path.join(directory, name)
                listing.write(path.encode() + b"\r\n" + description(path) + b"\r\n")
