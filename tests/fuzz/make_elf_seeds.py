#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_elf_version: small ELF files whose version
note is found, one through the program headers (64-bit, little-endian, an
executable) and one through the section headers only (32-bit, big-endian,
the note area aligned to 8), so the fuzzer starts on the paths that read
notes."""
import os
import struct
import sys


def note(order, name, ntype, desc, pad):
    def padded(b):
        return b + b"\0" * (-len(b) % pad)
    return struct.pack(order + "III", len(name), len(desc), ntype) + padded(name) + padded(desc)


def version_desc(order, version):
    return struct.pack(order + "4H", *version)


def elf64_executable(version):
    o = "<"
    notes = note(o, b"GNU\0", 3, b"\1" * 8, 4) + note(o, b"Mosswick\0", 1, version_desc(o, version), 4)
    ehsize, phentsize = 64, 56
    phoff = ehsize
    notes_at = phoff + 3 * phentsize
    ident = b"\x7fELF" + bytes([2, 1, 1, 0]) + b"\0" * 8
    header = ident + struct.pack(o + "HHIQQQIHHHHHH", 3, 62, 1, 0x1040, phoff, 0, 0, ehsize,
                                 phentsize, 3, 64, 0, 0)
    total = notes_at + len(notes)
    load = struct.pack(o + "IIQQQQQQ", 1, 5, 0, 0, 0, total, total, 0x1000)
    interp = struct.pack(o + "IIQQQQQQ", 3, 4, notes_at, 0, 0, 1, 1, 1)
    pnote = struct.pack(o + "IIQQQQQQ", 4, 4, notes_at, 0, 0, len(notes), len(notes), 4)
    return header + load + interp + pnote + notes


def elf32_big_endian_sections(version):
    o = ">"
    notes = note(o, b"Mosswick\0", 1, version_desc(o, version), 8)
    ehsize, shentsize = 52, 40
    notes_at = ehsize
    shoff = notes_at + len(notes)
    ident = b"\x7fELF" + bytes([1, 2, 1, 0]) + b"\0" * 8
    header = ident + struct.pack(o + "HHIIIIIHHHHHH", 2, 8, 1, 0x400000, 0, shoff, 0, ehsize, 0, 0,
                                 shentsize, 2, 0)
    null = b"\0" * shentsize
    section = struct.pack(o + "IIIIIIIIII", 0, 7, 2, 0, notes_at, len(notes), 0, 0, 8, 0)
    return header + notes + null + section


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in {
    "elf64_le_program_note": elf64_executable((1, 0, 0, 1)),
    "elf32_be_section_note": elf32_big_endian_sections((2, 3, 4, 65535)),
}.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
