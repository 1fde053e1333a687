#!/usr/bin/env bash
# Time of `mosswick-cli search` over a 20 GiB gap of a loop device, against
# `dd bs=4M` reading the same range and against TestDisk's search of the
# same disk (its quick search and then its deeper search, run with /cmd).
#
#   bench/search.sh [BUILD_DIR] [RUNS]
#
# The disk: a sparse image with a live FAT32 partition at 1 MiB and, in the
# 20 GiB gap behind it, four lost volumes: FAT32 at 1 GiB, NTFS one track
# past a cylinder boundary near 5 GiB (as Windows XP put it), ext4 at 11 GiB
# and exFAT at 17 GiB + 100 sectors (on no boundary at all). The image is
# attached to a loop device, so that all three read a block device as a
# user's disk would be read.
#
# Each run drops the page cache first (echo 3 > /proc/sys/vm/drop_caches),
# so that every command reads from the backing file and not from memory
# another command left; without root it cannot, says so, and runs warm.
# The three commands take turns, RUNS times each (default 3); the script
# prints each one's median and the ratios of the medians, with the load
# average before and after: the machine may be shared, run it when it is
# quiet. Needs root (loop devices), losetup, sfdisk, mkfs.fat, mkfs.ntfs,
# mkfs.ext4, mkfs.exfat and testdisk. Not part of the test suite.
#
# Only the loop device this script attached is ever detached, on every way
# out.
set -euo pipefail
build=${1:-build}
runs=${2:-3}
cli="$build/cli/mosswick-cli"
[ -x "$cli" ] || { echo "search.sh: $cli not built (cmake --build $build)" >&2; exit 1; }
for tool in losetup sfdisk mkfs.fat mkfs.ntfs mkfs.ext4 mkfs.exfat testdisk dd; do
  command -v "$tool" >/dev/null || { echo "search.sh: needs $tool" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "search.sh: needs root for a loop device" >&2; exit 1; }

work=$(mktemp -d)
loop=""
cleanup() {
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mib=$((1 << 20))
gap_start=$((65 * mib))          # behind p1: 64 MiB at 1 MiB
gap_length=$((20 * 1024 * mib))  # 20 GiB
image="$work/disk.img"
truncate -s $((gap_start + gap_length)) "$image"
printf 'label: dos\nstart=2048, size=131072, type=c\n' | sfdisk -q --no-reread --no-tell-kernel "$image"

place() {  # place FILE SECTOR: copies the volume FILE into the image
  dd if="$1" of="$image" bs=1M oflag=seek_bytes seek=$(($2 * 512)) conv=notrunc,sparse status=none
  rm -f "$1"
}
truncate -s 64M "$work/v" && mkfs.fat -F 32 -h 2048 -n LIVE "$work/v" >/dev/null && place "$work/v" 2048
truncate -s 40M "$work/v" && mkfs.fat -F 32 -s 1 -n LOSTFAT "$work/v" >/dev/null &&
  place "$work/v" $((1024 * 2048))
xp=$(( (5 * 1024 * 2048) / 16065 * 16065 + 63 ))
truncate -s 64M "$work/v" && mkfs.ntfs -q -f -F -L LostNtfs "$work/v" >/dev/null 2>&1 && place "$work/v" $xp
truncate -s 64M "$work/v" && mkfs.ext4 -q -F -L lostext "$work/v" && place "$work/v" $((11 * 1024 * 2048))
truncate -s 64M "$work/v" && mkfs.exfat -L LostExfat "$work/v" >/dev/null &&
  place "$work/v" $((17 * 1024 * 2048 + 100))

loop=$(losetup --show -f "$image")
sleep 0.2

can_drop=1
[ -w /proc/sys/vm/drop_caches ] || { can_drop=0; echo "search.sh: cannot drop the page cache; runs are warm" >&2; }
drop_caches() {
  if [ $can_drop = 1 ]; then sync; echo 3 > /proc/sys/vm/drop_caches; fi
}

time_s() {  # wall time of "$@" in seconds, output discarded
  local start end
  drop_caches
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "search.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours() { "$cli" search "$loop" --region 1 --json; }
dd_read() { dd if="$loop" of=/dev/null bs=4M iflag=skip_bytes,count_bytes skip=$gap_start count=$gap_length; }
testdisk_search() { (cd "$work" && testdisk /log /cmd "$loop" analyze,search); }

# What each one finds, once, before the timed runs.
found=$(ours | awk -F'"' '/"file_system"/ { printf "%s ", $4 }')
echo "mosswick-cli search finds: $found"
testdisk_search >/dev/null 2>&1
# TestDisk reads a loop device sector by sector (its geometry is one sector
# per track there); what its deeper search, the last search_part, saw:
echo "TestDisk's deeper search sees:"
awk '/^search_part\(\)/ { list = ""; next } /^     [A-Z]/ { list = list "  " $0 "\n" }
     END { printf "%s", list }' "$work/testdisk.log" | sort -u

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/ours" ; : >"$work/dd" ; : >"$work/testdisk"
for _ in $(seq "$runs"); do
  time_s ours >>"$work/ours"
  time_s dd_read >>"$work/dd"
  time_s testdisk_search >>"$work/testdisk"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

o=$(median <"$work/ours"); d=$(median <"$work/dd"); t=$(median <"$work/testdisk")
printf '%-40s median %8.3f s   (runs: %s)\n' "mosswick-cli search (20 GiB gap)" "$o" "$(tr '\n' ' ' <"$work/ours")"
printf '%-40s median %8.3f s   (runs: %s)\n' "dd bs=4M of the same range" "$d" "$(tr '\n' ' ' <"$work/dd")"
printf '%-40s median %8.3f s   (runs: %s)\n' "testdisk /cmd analyze,search" "$t" "$(tr '\n' ' ' <"$work/testdisk")"
awk -v o="$o" -v d="$d" -v t="$t" 'BEGIN {
  printf "ratio search / dd:       %.2f (target <= 1.1)\n", o / d
  printf "ratio search / testdisk: %.2f (target <= 1.0)\n", o / t }'
