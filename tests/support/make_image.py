#!/usr/bin/env python3
"""Writes a controller firmware image file for tests and the demo.

Layout: a 213-byte header (format byte, four 21-byte section descriptors,
128 unread bytes), the four sections' data, then the version block.
All integers are unsigned 32-bit big-endian.
"""
import argparse
import struct
import sys


def version_parts(text):
    major, minor = text.split(".")
    return int(major), int(minor, 16)


def build(version="3.60", format_byte=1, kinds=(0, 1, 2, 3), block_size=14,
          presence=1, section_sizes=(64, 32, 16, 8), payload=0, truncate=None):
    major, minor = version_parts(version)
    header = bytearray([format_byte])
    for kind, length in zip(kinds, section_sizes):
        header += struct.pack(">BIIIII", kind, length, 0, 0, block_size if kind == 0 else 0, 0)
    header += bytes(128)
    assert len(header) == 213
    body = bytearray()
    for index, length in enumerate(section_sizes):
        body += bytes((index * 37 + i) & 0xFF for i in range(length))
    block = bytearray(max(block_size, 0))
    if block_size >= 14:
        block[0] = presence & 0xFF
        block[2:6] = struct.pack(">I", major)
        block[6:10] = struct.pack(">I", minor)
    data = bytes(header + body + block) + bytes((i * 7) & 0xFF for i in range(payload))
    if truncate is not None:
        data = data[:truncate]
    return data


def write(path, **layout):
    """Writes the image build(**layout) to path and returns path."""
    with open(path, "wb") as f:
        f.write(build(**layout))
    return path


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("out")
    p.add_argument("--version", default="3.60", help="M.mm, minor read as two hex digits")
    p.add_argument("--format-byte", type=int, default=1)
    p.add_argument("--kinds", default="0,1,2,3", help="kind byte of the four descriptors")
    p.add_argument("--block-size", type=int, default=14)
    p.add_argument("--presence", type=int, default=1)
    p.add_argument("--payload", type=int, default=0, help="extra bytes after the version block")
    p.add_argument("--truncate", type=int, default=None, help="cut the file to this many bytes")
    a = p.parse_args()
    kinds = tuple(int(k) for k in a.kinds.split(","))
    write(a.out, version=a.version, format_byte=a.format_byte, kinds=kinds, block_size=a.block_size,
          presence=a.presence, payload=a.payload, truncate=a.truncate)
    return 0


if __name__ == "__main__":
    sys.exit(main())
