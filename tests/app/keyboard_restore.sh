#!/bin/sh
# The dialog on a real X server with a window manager, used from the
# keyboard alone: on the demo disk, Tab to the map, Right, Alt+R and Enter
# for the message must leave the lost volume restored and the dialog open.
#
#   keyboard_restore.sh MOSSWICK [SHOTS_DIR [SCALE]]
#
# With SHOTS_DIR, each window met on the way is saved there as a PNG
# (SCALE: Qt's scale factor, 1 by default; the names end in @2x at 2).
# Exits 77 (skipped) when Xvfb, openbox, xdotool or scrot is missing.
set -eu

exe=$1
shots=${2:-}
scale=${3:-1}

for tool in Xvfb openbox xdotool scrot sfdisk; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mosswick-keys-XXXXXX")
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids="$!"
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY
openbox >"$work/openbox.log" 2>&1 &
pids="$! $pids"
sleep 1

suffix=""
[ "$scale" = 1 ] || suffix="@${scale}x"
# Saves the window that has the focus, with its frame, as SHOTS_DIR/NAME.
shot() {
    [ -n "$shots" ] || return 0
    sleep 0.5
    scrot --focused --border --overwrite "$shots/$1$suffix.png"
}

# The window named $1 (a regular expression), waited for up to 10 s.
wait_window() {
    tries=0
    while ! xdotool search --onlyvisible --name "$1" >"$work/window" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || fail "no window named '$1'"
        sleep 0.1
    done
    head -n 1 "$work/window"
}

mkdir -m 700 "$work/lock" "$work/state" "$work/tmp"
TMPDIR=$work/tmp XDG_STATE_HOME=$work/state MOSSWICK_LOCK_DIR=$work/lock \
    QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb \
    "$exe" --demo >"$work/mosswick.log" 2>&1 &
app=$!
pids="$app $pids"

dialog=$(wait_window '^Mosswick')
xdotool windowactivate --sync "$dialog"
image=$(ls "$work"/tmp/mosswick-demo-*/demo.img)
partitions() { sfdisk --dump "$image" | grep -c 'start=' || true; }
before=$(partitions)
shot main-dialog

# Tab from the drive list to the map, Right to the lost volume's gap.
xdotool key --delay 200 Tab Right
sleep 0.5
shot map-selected
xdotool key alt+r
wait_window '^Mosswick$' >/dev/null
sleep 1
shot restored-message
xdotool key Return
sleep 1

[ "$(partitions)" = $((before + 1)) ] || fail "the volume was not restored: $(sfdisk --dump "$image")"
kill -0 "$app" 2>/dev/null || fail "the dialog ended: $(cat "$work/mosswick.log")"

# Enter with the focus on the drive list leaves the dialog open.
xdotool windowactivate --sync "$dialog"
xdotool key shift+Tab Return
sleep 1
kill -0 "$app" 2>/dev/null || fail "Enter ended the dialog"

# The window menu from the keyboard, and its About box.
xdotool key Menu
sleep 0.5
[ -n "$shots" ] && scrot --overwrite "$shots/window-menu$suffix.png"
xdotool key Return
about=$(wait_window 'Mosswick')
shot about-box
xdotool key Escape
sleep 0.5

# The erase question of the restored partition: Enter answers Cancel.
xdotool windowactivate --sync "$dialog"
xdotool key --delay 200 Tab Home alt+w
sleep 1
shot erase-question
xdotool key Return
sleep 1
[ "$(partitions)" = $((before + 1)) ] || fail "Enter at the erase question erased the partition"
kill -0 "$app" 2>/dev/null || fail "the dialog ended after the erase question"
echo "keyboard restore: OK${shots:+ (screenshots in $shots)}"
