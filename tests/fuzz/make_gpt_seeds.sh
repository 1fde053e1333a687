#!/usr/bin/env bash
# Writes fuzz_gpt_table's seeds into DIR: GPT disks made by sgdisk, each as
# the fuzzer reads a disk (a sector-size byte, the disk's size in sectors,
# how many sectors of its head follow, then its first 34 and last 33
# sectors): two partitions; an empty table; the primary copy and the
# protective MBR zeroed; the backup zeroed.
set -euo pipefail
out=$(realpath "${1:?usage: make_gpt_seeds.sh DIR}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sectors=8192
truncate -s $((sectors * 512)) two && sgdisk -n1:2048:+1M -t1:ef00 -c1:EFI -n2:0:+1M -t2:8300 two >/dev/null
truncate -s $((sectors * 512)) empty && sgdisk -o empty >/dev/null
cp two primary_gone && dd if=/dev/zero of=primary_gone bs=512 count=34 conv=notrunc status=none
cp two backup_gone && dd if=/dev/zero of=backup_gone bs=512 seek=$((sectors - 33)) count=33 conv=notrunc status=none
for name in two empty primary_gone backup_gone; do
  {
    printf '\x00'
    python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<QI', $sectors, 34))"
    dd if=$name bs=512 count=34 status=none
    dd if=$name bs=512 skip=$((sectors - 33)) status=none
  } > "$out/$name"
done
