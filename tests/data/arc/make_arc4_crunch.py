#!/usr/bin/env python3
"""Writes ARC archives whose member is crunched the ARC 4 way (methods 5, 6, 7).

No archiver of today writes these methods, so Korvo's tests carry archives made
here and checked once with two independent readers (nomarch -t, unar). Usage:
  make_arc4_crunch.py METHOD NAME INPUT OUTPUT
"""
import struct
import sys
import zlib


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def pack_runs(data):
    """ARC's run-length stage: runs of 3 or more as byte, 90h, count; 90h as 90h 00h."""
    out = bytearray()
    i = 0
    while i < len(data):
        byte = data[i]
        run = 1
        while i + run < len(data) and data[i + run] == byte and run < 255:
            run += 1
        if byte == 0x90:
            out += b"\x90\x00"
            if run >= 3:
                out += bytes([0x90, run])
            else:
                out += b"\x90\x00" * (run - 1)
        elif run >= 3:
            out += bytes([byte, 0x90, run])
        else:
            out += bytes([byte]) * run
        i += run
    return bytes(out)


class Table:
    def __init__(self, fast):
        self.fast = fast
        self.used = [False] * 4096
        self.next = [0] * 4096
        self.strings = {}
        for byte in range(256):
            self.insert(-1, byte)

    def insert(self, parent, byte):
        key = (parent + byte) & 0xFFFF
        if self.fast:
            slot = (key * 15073) & 0xFFF
        else:
            mixed = key | 0x800
            slot = ((mixed * mixed) >> 6) & 0xFFF
        if self.used[slot]:
            while self.next[slot]:
                slot = self.next[slot]
            free = (slot + 101) & 0xFFF
            while self.used[free]:
                free = (free + 1) & 0xFFF
            self.next[slot] = free
            slot = free
        self.used[slot] = True
        self.next[slot] = 0
        self.strings[(parent, byte)] = slot
        return slot


def crunch(data, fast):
    table = Table(fast)
    codes = []
    free = 4096 - 256
    current = table.strings[(-1, data[0])]
    for byte in data[1:]:
        longer = table.strings.get((current, byte))
        if longer is not None:
            current = longer
            continue
        codes.append(current)
        if free:
            table.insert(current, byte)
            free -= 1
        current = table.strings[(-1, byte)]
    codes.append(current)
    bits = "".join(format(code, "012b") for code in codes)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def main():
    method, name, source, target = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    data = open(source, "rb").read()
    stage = data if method == 5 else pack_runs(data)
    packed = crunch(stage, fast=method == 7)
    header = struct.pack("<BB13sIHHHI", 0x1A, method, name.encode(), len(packed),
                         0x5994, 0x4000, crc16(data), len(data))
    open(target, "wb").write(header + packed + b"\x1a\x00")


if __name__ == "__main__":
    main()
