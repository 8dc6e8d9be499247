#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# d88cut.exe and d88ls.exe writing to a Windows console under wine, whose
# terminal side turns the console's UTF-16 into the terminal's UTF-8: the
# Japanese line, a Japanese file name and a disk name in Shift-JIS read
# right under code page 1252 (console code page 437) as under 932. The
# run is in a pseudo-terminal (script), which gives wine its console;
# cursor moves are taken out and so are spaces, which it draws as moves.
#   wine_console_test.sh WINE BUILD_DIR LOCALES
set -euo pipefail
wine=$1 build=$2 locales=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A disk of no track whose name is "ディスク" in Shift-JIS, then 0x80, to
# which code page 932 gives no character.
name=$'\x83\x66\x83\x42\x83\x58\x83\x4E\x80'
{
  printf '%s' "$name"
  head -c $((0x1C - 9)) /dev/zero
  printf '\xB0\x02\x00\x00'
  head -c $((0x2B0 - 0x20)) /dev/zero
} >"ディスクA.d88"

# What a run shows on the terminal; its exit status is not looked at here.
shown() {
  { script -qec "env LANG=$1 LC_ALL= LOCPATH=$locales WINEPREFIX=$build/wine-prefix WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= $wine $2" /dev/null || true; } |
    sed -E $'s/\x1b\\[[0-9;?]*[A-Za-z]//g; s/\x1b\\][^\x07]*\x07//g' | tr -d '\r '
}

fail=0
expect() {
  if [[ "$1" == *"$2"* ]]; then
    echo "ok: $3"
  else
    echo "FAILED: $3: no \"$2\" in:"
    printf '%s\n' "$1"
    fail=1
  fi
}

for lang in en_US.UTF-8 ja_JP.UTF-8; do
  cut=$(shown "$lang" "$build/extract/d88cut.exe missing.d88")
  expect "$cut" "ファイルをオープンできません." "$lang: d88cut's open-failure line"
  listed=$(shown "$lang" "$build/list/d88ls.exe ディスクA.d88")
  expect "$listed" "ディスクA.d88:1disk" "$lang: d88ls names the image"
  expect "$listed" 'name"ディスク\x80"' "$lang: d88ls decodes the disk name, a byte of no character escaped"
done
exit "$fail"
