#!/usr/bin/env bash
# Start-up time of `mosswick --screenshot FILE demo.img` (the dialog on the
# demo image, written once beforehand) against the yardstick: a minimal Qt
# program that shows one dialog with one line of Japanese text and saves it
# the same way (`minimal_dialog --label`; target: ratio <= 1.2). For
# reference, `mosswick --demo` (which also writes the image on every start
# and removes it at the end) and the minimal dialog without text (which
# reads no font before its picture is saved, as every dialog with text
# must) are timed too.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
#
# Two figures per run, both from the moment before the program is started:
#   painted: until the PNG of the first painted dialog is written (the
#            file's modification time, in nanoseconds);
#   exited:  until the process has ended (for mosswick this includes
#            removing the demo image again).
# Both programs run alternately, RUNS times each after one warm-up run of
# each; the script prints medians and means and the ratios of the medians.
# The platform is offscreen unless QT_QPA_PLATFORM says otherwise.
set -euo pipefail
build=${1:-build}
runs=${2:-20}
app="$build/app/mosswick"
cli="$build/cli/mosswick-cli"
minimal="$build/bench/minimal_dialog"
for exe in "$app" "$cli" "$minimal"; do
  [ -x "$exe" ] || { echo "startup.sh: $exe not built (cmake --build $build)" >&2; exit 1; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# A lock folder of our own: a mosswick the user has open must not make the
# benchmark's copies leave at once.
lockdir=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$lockdir" "$out"' EXIT
export MOSSWICK_LOCK_DIR=$lockdir

# One run of "$@" that writes the PNG $png: prints "painted exited" in ms.
time_run() {
  local png=$1 start end painted
  shift
  rm -f "$png"
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "startup.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  painted=$(stat -c %.9Y "$png" | tr -d .)
  awk -v s="$start" -v p="$painted" -v e="$end" 'BEGIN { printf "%.3f %.3f\n", (p - s) / 1e6, (e - s) / 1e6 }'
}

stats() {  # median and mean of column $1 of stdin
  awk -v c="$1" '{ print $c }' | sort -n | awk '{ v[NR] = $1; s += $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
          printf "%.1f %.1f\n", m, s / NR }'
}

"$cli" demo "$out/demo.img" >/dev/null

run_app() { time_run "$out/app.png" "$app" --screenshot "$out/app.png" "$out/demo.img"; }
run_demo() { time_run "$out/demo.png" "$app" --screenshot "$out/demo.png" --demo; }
run_minimal() { time_run "$out/minimal.png" "$minimal" "$out/minimal.png"; }
run_label() { time_run "$out/label.png" "$minimal" "$out/label.png" --label; }

run_app >/dev/null
run_demo >/dev/null
run_minimal >/dev/null
run_label >/dev/null
: >"$out/app.ms"
: >"$out/demo.ms"
: >"$out/minimal.ms"
: >"$out/label.ms"
for _ in $(seq "$runs"); do
  run_app >>"$out/app.ms"
  run_demo >>"$out/demo.ms"
  run_minimal >>"$out/minimal.ms"
  run_label >>"$out/label.ms"
done

printf 'runs: %d each, platform %s\n' "$runs" "$QT_QPA_PLATFORM"
for column in 1 2; do
  name=$([ "$column" = 1 ] && echo painted || echo exited)
  read -r label_median label_mean < <(stats "$column" <"$out/label.ms")
  printf '%s\n  %-38s median %7s ms, mean %7s ms (the yardstick)\n' "$name:" \
    "minimal dialog with one Japanese label" "$label_median" "$label_mean"
  for variant in app demo minimal; do
    case $variant in
      app) label="mosswick --screenshot F demo.img" ;;
      demo) label="mosswick --screenshot F --demo" ;;
      minimal) label="minimal dialog without text" ;;
    esac
    read -r median mean < <(stats "$column" <"$out/$variant.ms")
    awk -v l="$label" -v a="$median" -v b="$mean" -v m="$label_median" \
      'BEGIN { printf "  %-38s median %7s ms, mean %7s ms, ratio %.2f\n", l, a, b, a / m }'
  done
done
read -r app_median _ < <(stats 1 <"$out/app.ms")
read -r label_median _ < <(stats 1 <"$out/label.ms")
awk -v a="$app_median" -v m="$label_median" \
  'BEGIN { printf "first paint, mosswick / one-label dialog: %.2f (target <= 1.2)\n", a / m }'
