#!/usr/bin/env bash
# Time of `mosswick-cli search` of a gap on a loop device, against `dd bs=4M`
# reading the same byte range of the same device, on two disks:
#
#   sparse: a 20 GiB sparse image (a live FAT32 at 1 MiB, and in the gap
#           behind it one NTFS volume with files, near 7 GiB); its holes
#           read at memory speed, so the search's own work per sector is
#           what is measured;
#   dense:  an 8 GiB image filled with non-zero (random) data, with the
#           same live FAT32 and an NTFS volume with files in the gap; every
#           byte comes from the backing file's disk.
#
# Each image is attached with `losetup --direct-io=on`, and the page cache
# is dropped before every run (echo 3 > /proc/sys/vm/drop_caches), so that
# every command reads through the loop device from the backing file, not
# from memory another command left. The commands take turns, RUNS times
# each (default 5); the script prints each one's median wall time, the ratio
# of the medians, and the search's CPU time (user + system) per GiB of gap.
# `dd bs=4M iflag=direct` is timed too: dd through the page cache reads a
# loop device in the kernel's read-ahead units, and the direct one shows
# what the drive itself gives.
# On the sparse disk TestDisk's search (/cmd analyze,search: its quick
# search, then its deeper one) is timed too, TESTDISK_RUNS times (default 1,
# 0 to leave it out): it reads the whole device sector by sector.
#
#   bench/search.sh [BUILD_DIR] [RUNS]
#   BASELINE=/path/to/an/older/mosswick-cli bench/search.sh ...
#   CASES=dense bench/search.sh ...   (one of the two disks)
#
# With BASELINE, that program's search takes its turn too, in the same
# runs, and its figures are printed beside the others (before and after).
#
# The load average is printed before and after: the machine may be shared,
# run it when it is quiet. Needs root (loop devices, drop_caches), losetup,
# sfdisk, mkfs.fat, mkfs.ntfs, ntfscp, openssl and dd; testdisk when
# TESTDISK_RUNS is not 0. Not part of the test suite. Only the loop devices
# this script attached are ever detached, on every way out.
set -euo pipefail
build=${1:-build}
runs=${2:-5}
testdisk_runs=${TESTDISK_RUNS:-1}
cases=${CASES:-sparse dense}
cli=$build/cli/mosswick-cli
baseline=${BASELINE:-}
[ -x "$cli" ] || { echo "search.sh: $cli not built (cmake --build $build)" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "search.sh: $baseline is no program" >&2; exit 1; }
tools="losetup sfdisk mkfs.fat mkfs.ntfs ntfscp openssl dd"
[ "$testdisk_runs" = 0 ] || tools="$tools testdisk"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "search.sh: needs $tool" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "search.sh: needs root for loop devices" >&2; exit 1; }
[ -w /proc/sys/vm/drop_caches ] || { echo "search.sh: cannot drop the page cache" >&2; exit 1; }

work=$(mktemp -d)
loops=()
cleanup() {
  for loop in "${loops[@]}"; do losetup -d "$loop"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mib=$((1 << 20))
gib=$((1 << 30))
gap_start=$((65 * mib))  # behind p1: 64 MiB at 1 MiB

place() {  # place FILE IMAGE SECTOR: copies the volume FILE into IMAGE
  dd if="$1" of="$2" bs=1M oflag=seek_bytes seek=$(($3 * 512)) conv=notrunc,sparse status=none
  rm -f "$1"
}

# A disk of BYTES in IMAGE (already holding whatever the gap is to hold):
# its table, the live FAT32 and an NTFS volume with a few files at SECTOR.
make_disk() {
  local image=$1 ntfs_sector=$2
  printf 'label: dos\nstart=2048, size=131072, type=c\n' |
    sfdisk -q --no-reread --no-tell-kernel "$image"
  truncate -s 64M "$work/v" && mkfs.fat -F 32 -h 2048 -n LIVE "$work/v" >/dev/null
  place "$work/v" "$image" 2048
  truncate -s 256M "$work/v" && mkfs.ntfs -q -f -F -L LostNtfs "$work/v" >/dev/null 2>&1
  for n in 1 2 3; do
    head -c $((n * 4 * mib)) /dev/urandom >"$work/file$n"
    ntfscp -q "$work/v" "$work/file$n" "file$n.bin" >/dev/null 2>&1
    rm -f "$work/file$n"
  done
  place "$work/v" "$image" "$ntfs_sector"
}

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }

# Runs "$@" after dropping the cache; prints "wall user+system" in seconds.
time_run() {
  local times
  drop_caches
  TIMEFORMAT='%R %U %S'
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1) || { echo "search.sh: failed: $*" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$times"
}
median() {  # of column $1 of stdin
  awk -v c="$1" '{ print $c }' | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench NAME IMAGE: the timed runs on IMAGE's gap behind p1.
bench() {
  local name=$1 image=$2 loop gap_length o d c t
  gap_length=$(($(stat -c %s "$image") - gap_start))
  loop=$(losetup --show -f --direct-io=on "$image")
  loops+=("$loop")
  sleep 0.2
  ours() { "$cli" search "$loop" --region 1 --json; }
  before() { "$baseline" search "$loop" --region 1 --json; }
  dd_read() {
    dd if="$loop" of=/dev/null bs=4M iflag=skip_bytes,count_bytes skip=$gap_start count=$gap_length
  }
  dd_direct() {
    dd if="$loop" of=/dev/null bs=4M iflag=direct,skip_bytes,count_bytes skip=$gap_start \
      count=$gap_length
  }
  echo "== $name: $(awk -v b="$gap_length" 'BEGIN { printf "%.2f", b / 2^30 }') GiB gap on $loop (direct I/O)"
  echo "mosswick-cli search finds: $(ours | awk -F'"' '/"file_system"/ { printf "%s ", $4 }')"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  : >"$work/ours"
  : >"$work/dd"
  : >"$work/direct"
  : >"$work/before"
  for _ in $(seq "$runs"); do
    [ -z "$baseline" ] || time_run before >>"$work/before"
    time_run ours >>"$work/ours"
    time_run dd_read >>"$work/dd"
    time_run dd_direct >>"$work/direct"
  done
  echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
  o=$(median 1 <"$work/ours")
  c=$(median 2 <"$work/ours")
  d=$(median 1 <"$work/dd")
  x=$(median 1 <"$work/direct")
  printf '%-34s median %8.3f s   (runs: %s)\n' "mosswick-cli search" "$o" "$(awk '{ printf "%s ", $1 }' "$work/ours")"
  printf '%-34s median %8.3f s   (runs: %s)\n' "dd bs=4M of the same range" "$d" "$(awk '{ printf "%s ", $1 }' "$work/dd")"
  printf '%-34s median %8.3f s   (runs: %s)\n' "dd bs=4M iflag=direct, the same" "$x" "$(awk '{ printf "%s ", $1 }' "$work/direct")"
  awk -v o="$o" -v d="$d" -v x="$x" -v c="$c" -v b="$gap_length" 'BEGIN {
    printf "ratio search / dd: %.2f (target <= 1.05); search / dd iflag=direct: %.2f\n", o / d, o / x
    printf "search CPU: %.3f s per GiB (user + system); the drive gives a GiB in %.3f s (dd iflag=direct)\n", c / (b / 2^30), x / (b / 2^30) }'
  if [ -n "$baseline" ]; then
    local bo bc
    bo=$(median 1 <"$work/before")
    bc=$(median 2 <"$work/before")
    printf '%-34s median %8.3f s   (runs: %s)\n' "baseline search ($baseline)" "$bo" "$(awk '{ printf "%s ", $1 }' "$work/before")"
    awk -v o="$bo" -v d="$d" -v x="$x" -v c="$bc" -v b="$gap_length" 'BEGIN {
      printf "baseline: ratio search / dd: %.2f; search / dd iflag=direct: %.2f; CPU %.3f s per GiB\n", o / d, o / x, c / (b / 2^30) }'
  fi
  if [ "$name" = sparse ] && [ "$testdisk_runs" != 0 ]; then
    testdisk_search() { (cd "$work" && testdisk /log /cmd "$loop" analyze,search); }
    : >"$work/testdisk"
    for _ in $(seq "$testdisk_runs"); do time_run testdisk_search >>"$work/testdisk"; done
    t=$(median 1 <"$work/testdisk")
    printf '%-34s median %8.3f s   (runs: %s)\n' "testdisk /cmd analyze,search" "$t" "$(awk '{ printf "%s ", $1 }' "$work/testdisk")"
    awk -v o="$o" -v t="$t" 'BEGIN { printf "ratio search / testdisk: %.2f (target <= 0.2)\n", o / t }'
  fi
  losetup -d "$loop"
  unset 'loops[${#loops[@]}-1]'
}

if [[ " $cases " == *" sparse "* ]]; then
  sparse="$work/sparse.img"
  truncate -s $((gap_start + 20 * gib)) "$sparse"
  make_disk "$sparse" $((7 * 1024 * 2048 + 63))
  bench sparse "$sparse"
  rm -f "$sparse"
fi

if [[ " $cases " == *" dense "* ]]; then
  dense="$work/dense.img"
  # Random bytes, fast: AES-CTR over zeros (openssl ends on the closed pipe).
  head -c $((8 * gib)) < <(openssl enc -aes-128-ctr -nosalt -pass pass:mosswick -in /dev/zero 2>/dev/null) >"$dense"
  make_disk "$dense" $((3 * 1024 * 2048 + 63))
  bench dense "$dense"
fi
