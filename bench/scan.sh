#!/usr/bin/env bash
# Time of `mosswick-cli scan --json IMAGE` against `sfdisk --dump IMAGE` on
# a disk whose layout fills the whole 40-entry record: 3 primaries and an
# extended partition with 9 logical drives (PartitionCount 4 + 4 x 9 = 40),
# every one a FAT32 volume, so the scan also matches 12 drive letters.
#
#   bench/scan.sh [BUILD_DIR] [RUNS]
#   CLI=/path/to/another/mosswick-cli bench/scan.sh ...   (a baseline)
#
# Both commands run alternately, RUNS times each (default 41) after three
# warm-up runs of each; the script prints the median and mean wall time of
# each in milliseconds and the ratio of the medians (ours / sfdisk). Needs
# sfdisk and mkfs.fat. Not part of the test suite.
set -euo pipefail
build=${1:-build}
runs=${2:-41}
cli=${CLI:-$build/cli/mosswick-cli}
[ -x "$cli" ] || { echo "scan.sh: $cli not built (cmake --build $build)" >&2; exit 1; }
for tool in sfdisk mkfs.fat; do
  command -v "$tool" >/dev/null || { echo "scan.sh: needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/forty.img"

# 1 GiB sparse: 3 x 40 MiB primaries, then 9 x 40 MiB logical drives.
truncate -s 1G "$image"
{
  echo "label: dos"
  for _ in 1 2 3; do echo "size=40M, type=c"; done
  echo "type=5"
  for _ in 1 2 3 4 5 6 7 8 9; do echo "size=40M, type=c"; done
} | sfdisk -q --no-reread --no-tell-kernel "$image"
sfdisk --dump "$image" | awk -F'[=,]' '/start=/ { gsub(/ /, ""); print $2, $4, $6 }' |
  while read -r start size type; do
    [ "$type" = 5 ] && continue
    # (mkfs.fat warns that the image is larger than the volume: meant so.)
    mkfs.fat -F 32 --offset "$start" -h "$start" "$image" $((size / 2)) >/dev/null 2>&1
  done
entries=$("$cli" layout "$image" | head -1)
case "$entries" in
  *" 40 entries"*) ;;
  *) echo "scan.sh: expected 40 layout entries, got: $entries" >&2; exit 1 ;;
esac
# Let the image settle, as a disk that nobody is writing to.
sleep 0.2

time_ms() {  # wall time of "$@" in ms, output discarded
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "scan.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e6 }'
}

stats() {  # median and mean of stdin
  sort -n | awk '{ v[NR] = $1; s += $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
          printf "%.2f %.2f\n", m, s / NR }'
}

for _ in 1 2 3; do
  time_ms "$cli" scan --json "$image" >/dev/null
  time_ms sfdisk --dump "$image" >/dev/null
done
: >"$work/ours"
: >"$work/sfdisk"
for _ in $(seq "$runs"); do
  time_ms "$cli" scan --json "$image" >>"$work/ours"
  time_ms sfdisk --dump "$image" >>"$work/sfdisk"
done
read -r ours_median ours_mean < <(stats <"$work/ours")
read -r sfdisk_median sfdisk_mean < <(stats <"$work/sfdisk")
echo "layout: $entries"
printf '%-28s median %8s ms   mean %8s ms   (%s runs)\n' \
  "mosswick-cli scan --json" "$ours_median" "$ours_mean" "$runs"
printf '%-28s median %8s ms   mean %8s ms   (%s runs)\n' \
  "sfdisk --dump" "$sfdisk_median" "$sfdisk_mean" "$runs"
awk -v o="$ours_median" -v s="$sfdisk_median" \
  'BEGIN { printf "ratio (ours / sfdisk, medians): %.2f (target <= 1.0)\n", o / s }'
