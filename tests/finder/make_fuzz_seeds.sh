#!/usr/bin/env bash
# Writes fuzz_finder's seeds into DIR: the first sectors of a FAT32, an NTFS,
# an exFAT and an ext4 volume and a swap area made by the real tools, each behind the 8-byte
# disk size the fuzzer reads first, with the structures their boot sectors
# point at (the MFT, the exFAT FAT) appended where they lie far in.
set -euo pipefail
out=$(realpath "${1:?usage: make_fuzz_seeds.sh DIR}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
truncate -s 40M fat && mkfs.fat -F 32 -n SEED fat >/dev/null
truncate -s 16M ntfs && mkfs.ntfs -Q -F -q -L Seed ntfs >/dev/null 2>&1
truncate -s 16M exfat && mkfs.exfat -L Seed exfat >/dev/null
truncate -s 20M ext && mkfs.ext4 -q -F -b 1024 -g 2048 -L seed ext
truncate -s 20M swap && chmod 600 swap && mkswap -L seed swap >/dev/null 2>&1
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def seed(name, path, lead_sectors, disk_sectors, extra=()):
    data = open(path, 'rb').read()
    body = data[:lead_sectors * 512] + b''.join(data[o:o + n] for o, n in extra)
    open(f'{out}/{name}', 'wb').write(struct.pack('<Q', disk_sectors) + body)
seed('fat32', 'fat', 40, 200000)
seed('ntfs', 'ntfs', 40, 32768, [(16384, 4096)])
seed('exfat', 'exfat', 26, 32768, [(1048576, 512)])
seed('ext4', 'ext', 4, 40960)
seed('swap', 'swap', 8, 40960)
PY
