#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_mbr_codec: small disks whose tables are
already valid, so the fuzzer starts from the interesting paths."""
import struct, sys, os

def entry(boot, ptype, start, size):
    return struct.pack("<B3sB3sII", boot, b"\0\0\0", ptype, b"\0\0\0", start, size)

def sector(entries, signature=0):
    s = bytearray(512)
    struct.pack_into("<I", s, 440, signature)
    for i, e in enumerate(entries):
        s[446 + 16 * i: 462 + 16 * i] = e
    s[510:512] = b"\x55\xaa"
    return bytes(s)

def disk(nsectors, sectors):
    body = bytearray(512 * nsectors)
    for at, data in sectors.items():
        body[512 * at: 512 * at + 512] = data
    return struct.pack("<Q", nsectors - 1) + bytes(body)

out = sys.argv[1]
seeds = {
    "blank": disk(4, {}),
    "primaries": disk(8, {0: sector([entry(0x80, 7, 1, 2), entry(0, 0x0C, 3, 2), entry(0, 0x83, 6, 2)], 0x1234)}),
    "logicals": disk(16, {
        0: sector([entry(0, 7, 1, 2), entry(0, 0x0F, 4, 12)]),
        4: sector([entry(0, 7, 1, 2), entry(0, 5, 3, 3)]),
        7: sector([entry(0, 0x0B, 1, 2), entry(0, 5, 6, 4)]),
        10: sector([entry(0, 7, 1, 3)]),
    }),
    "empty_container": disk(8, {0: sector([entry(0, 7, 1, 2), entry(0, 5, 4, 4)]), 4: sector([])}),
}
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
