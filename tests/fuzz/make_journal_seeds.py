#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_journal_codec: undo journals as Mosswick
writes them (an erase, a restore into a new extended partition, a restore
through a backup boot sector), so the fuzzer starts past the checksums.
The checksum is computed here the way the journal defines it."""
import hashlib, json, os, struct, sys

def u64(value):
    return struct.pack("<Q", value)

def field(data):
    if isinstance(data, str):
        data = data.encode()
    return u64(len(data)) + data

def checksum(identity, change):
    data = field("mosswick undo journal 2") + field(identity) + field(change["action"])
    data += field(change["time"]) + u64(len(change["writes"]))
    for w in change["writes"]:
        data += u64(w["offset"]) + field(w["kind"]) + field(w["before"]) + field(w["after"])
    return hashlib.sha256(data).hexdigest()

def table(slots, base=bytes(512)):
    s = bytearray(base)
    s[446:510] = bytes(64)
    for i, (boot, ptype, start, size) in enumerate(slots):
        s[446 + 16 * i: 462 + 16 * i] = struct.pack("<B3sB3sII", boot, b"\0\0\0", ptype,
                                                    b"\0\0\0", start, size)
    s[510:512] = b"\x55\xaa"
    return bytes(s)

boot = bytearray(b"\xeb\x58\x90mkfs.fat" + bytes(501))
boot[510:512] = b"\x55\xaa"
boot = bytes(boot)

def journal(identity, changes):
    out = []
    for action, writes in changes:
        change = {"action": action, "time": "2026-12-12T00:00:00Z",
                  "writes": [{"offset": o, "kind": k, "before": b, "after": a}
                             for o, k, b, a in writes]}
        change["checksum"] = checksum(identity, change)
        for w in change["writes"]:
            w["before"], w["after"] = w["before"].hex(), w["after"].hex()
        out.append(change)
    return json.dumps({"format": 2, "identity": identity, "drive": "/tmp/disk.img",
                       "changes": out}, indent=1).encode() + b"\n"

key = "file-254.0-12-born-1.2"
mbr = table([(0, 0x0C, 2048, 81920)])
extended = table([(0, 0x0C, 2048, 81920), (0, 0x05, 86016, 81920)])
seeds = {
    "erase": journal(key, [("erase", [
        (2048 * 512, "volume-start", boot, bytes(512)),
        (0, "mbr", mbr, table([]))])]),
    "restore_logical": journal(key, [("restore", [
        (86016 * 512, "ebr", bytes(512), table([(0, 0x0C, 2048, 79872)])),
        (0, "mbr", mbr, extended)])]),
    "restore_backup_then_erase": journal(key, [
        ("restore", [(2048 * 512, "volume-start", bytes(512), boot),
                     (0, "mbr", table([]), mbr)]),
        ("erase", [(2048 * 512, "volume-start", boot, bytes(512)),
                   (0, "mbr", mbr, table([]))])]),
    "nothing": journal(key, []),
}
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
