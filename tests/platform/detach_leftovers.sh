#!/bin/sh
# Runs after the loop-device tests: if one of them died before its
# teardown, its mounts and loop devices would stay. Only what those tests
# made is touched: mounts and backing files under a mosswick-block- folder.
grep -o ' /[^ ]*/mosswick-block-[^ ]* ' /proc/self/mountinfo | while read -r mnt; do
  umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null
done
command -v losetup >/dev/null || exit 0
losetup -n -O NAME,BACK-FILE 2>/dev/null | while read -r dev file rest; do
  case "$file" in
    */mosswick-block-*) losetup -d "$dev" ;;
  esac
done
exit 0
