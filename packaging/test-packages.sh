#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package and the Windows zip and tests them as a user
# gets them: lints the manual pages and the .deb, installs the .deb, runs
# the installed programs from PATH and compares what they write with the
# build tree's programs, removes it again, and runs the programs of the
# unpacked zip under wine. Needs the default, wasm and mingw builds, dpkg,
# lintian, mandoc, unzip and wine (.ci/run provides them); run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
version=$(sed -n 's/^project(d88cut VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
native=$top/build/default
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "packages: $*" >&2; exit 1; }

echo "== manual pages: mandoc -T lint"
# Cross references between the pages resolve through a manual tree
# that holds both.
mkdir -p "$scratch/man/man1"
cp man/d88cut.1 man/d88ls.1 man/d88merge.1 "$scratch/man/man1/"
makewhatis "$scratch/man"
lint=$(MANPATH=$scratch/man mandoc -T lint -W style man/d88cut.1 man/d88ls.1 man/d88merge.1 2>&1) || true
[ -z "$lint" ] || fail "mandoc reports: $lint"

echo "== fixtures"
cmake --build --preset default --target d88cut d88ls d88merge make_bench_images >/dev/null
"$native/bench/make_bench_images" "$scratch/images"
image=$scratch/images/disks-8.d88
mkdir "$scratch/expected"
(cd "$scratch/expected" && "$native/extract/d88cut" "$image" >stdout)
(cd "$scratch/images" && "$native/list/d88ls" disks-8.d88 >"$scratch/expected/listing")
(cd "$scratch/images" && "$native/merge/d88merge" -o "$scratch/expected/merged.d88" disk-a.d88 disk-a-40.hfe \
  >"$scratch/expected/report") || fail "the build tree's d88merge failed"
[ "$(ls "$scratch/expected" | wc -l)" -eq 16 ] || fail "the build tree's d88cut did not write twelve files"

# Compares the twelve files and stdout in directory $1 with the build
# tree's, byte for byte; $2 strips what the platform adds to console text.
same_cut() {
  local dir=$1 strip=$2 name
  for name in OPMDRV PSGDRV MA000 MA001 MA002 MA003 MA004 MB000 MB001 MB002 MB003 MB004; do
    cmp "$scratch/expected/$name" "$dir/$name" || fail "$name differs in $dir"
  done
  $strip <"$dir/stdout" | cmp "$scratch/expected/stdout" - || fail "stdout differs in $dir"
}

# Runs a d88merge ($@) in the images' directory as the build tree's ran,
# and compares its image and report; the report's line ends are stripped
# of CR.
same_merge() {
  (cd "$scratch/images" && "$@" -o "$scratch/merged.d88" disk-a.d88 disk-a-40.hfe) | tr -d '\r' |
    cmp "$scratch/expected/report" - || fail "$* reports otherwise"
  cmp "$scratch/expected/merged.d88" "$scratch/merged.d88" || fail "$* writes another image"
  rm "$scratch/merged.d88"
}

echo "== Debian package"
cmake --workflow --preset release >/dev/null
(cd build/release && cpack -G DEB >/dev/null)
deb=build/release/d88cut_${version}_amd64.deb
[ -f "$deb" ] || fail "$deb was not made"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
lintian_out=$(lintian "$deb" 2>/dev/null) || true
echo "lintian: ${lintian_out:-no tags}"
! grep -q '^E:' <<<"$lintian_out" || fail "lintian reports errors"

dpkg -i "$deb"
installed=$(dpkg -L d88cut)
for path in /usr/bin/d88cut /usr/bin/d88ls /usr/bin/d88merge /usr/share/man/man1/d88cut.1.gz \
  /usr/share/man/man1/d88ls.1.gz /usr/share/man/man1/d88merge.1.gz \
  /usr/share/doc/d88cut/copyright /usr/share/doc/d88cut/changelog.gz; do
  grep -qx "$path" <<<"$installed" || fail "$path is not in the package"
done
[ "$(command -v d88cut)" = /usr/bin/d88cut ] || fail "d88cut is not found on PATH"
mkdir "$scratch/deb"
(cd "$scratch/deb" && d88cut "$image" >stdout)
same_cut "$scratch/deb" cat
(cd "$scratch/images" && d88ls disks-8.d88) | cmp "$scratch/expected/listing" - || fail "installed d88ls differs"
same_merge d88merge
dpkg -r d88cut
! dpkg -s d88cut >/dev/null 2>&1 || fail "d88cut is still installed"
while read -r path; do
  [ -d "$path" ] || [ ! -e "$path" ] || fail "$path is left after dpkg -r"
done <<<"$installed"

echo "== Windows zip"
cmake --build --preset mingw --target d88cut d88ls d88merge >/dev/null
(cd build/mingw && cpack -G ZIP >/dev/null)
zip=build/mingw/d88cut-${version}-win64.zip
[ -f "$zip" ] || fail "$zip was not made"
unzip -l "$zip"
mkdir "$scratch/zip"
unzip -q "$zip" -d "$scratch/zip"
for file in d88cut.exe d88ls.exe d88merge.exe README.txt LICENSE.txt d88cut.html d88cut-manual.txt \
  d88ls-manual.txt d88merge-manual.txt; do
  [ -f "$scratch/zip/$file" ] || fail "$file is not in the zip"
done
# The manual pages under man (groff), in a UTF-8 locale and with none,
# through a pipe: no troff warning, and the Japanese lines shown, or their
# English meaning where the terminal device has no Japanese.
for page in man/*.1; do
  for locale in C.UTF-8 ""; do
    shown=$(env -u LC_ALL LANG=$locale MANWIDTH=80 man -l "$page" 2>"$scratch/man-warnings" | LC_ALL=C.UTF-8 col -bx)
    [ ! -s "$scratch/man-warnings" ] || fail "man -l $page (LANG=$locale) warns: $(head -n 3 "$scratch/man-warnings")"
    if [ "$page" = man/d88cut.1 ]; then
      if [ -n "$locale" ]; then
        grep -q $'\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab' <<<"$shown" ||
          fail "man -l $page (LANG=$locale) lost its Japanese lines"
      else
        grep -q "a Japanese line: the file cannot be opened" <<<"$shown" ||
          fail "man -l $page (no locale) does not say what its Japanese lines mean"
      fi
    fi
  done
done
# The manual pages as Notepad shows them: UTF-8 with a BOM, CRLF line
# ends, no overstrikes or tabs, the page's own text (its Japanese line included).
for program in d88cut d88ls d88merge; do
  manual=$scratch/zip/$program-manual.txt
  [ "$(head -c 3 "$manual" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$program-manual.txt has no BOM"
  [ "$(grep -c $'\r$' "$manual")" = "$(wc -l <"$manual")" ] || fail "$program-manual.txt has a line without CR"
  ! grep -q $'[\b\t]' "$manual" || fail "$program-manual.txt holds overstrikes or tabs"
  tail -c +4 "$manual" | tr -d '\r' | cmp - <(mandoc -T utf8 "man/$program.1" | LC_ALL=C.UTF-8 col -bx) ||
    fail "$program-manual.txt is not its manual page"
done
grep -q $'\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab' "$scratch/zip/d88cut-manual.txt" ||
  fail "d88cut-manual.txt lost its Japanese lines"
# Every text of the zip as Notepad reads it: UTF-8 marked by a BOM, CRLF line ends.
for text in "$scratch"/zip/*.txt; do
  [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$(basename "$text") has no BOM"
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "$(basename "$text") has a line without CR"
done
file "$scratch/zip/README.txt" | grep -q CRLF || fail "README.txt does not have CRLF line ends"
grep -q "PowerShell" "$scratch/zip/README.txt" || fail "README.txt is not the one written for Windows users"
for exe in d88cut.exe d88ls.exe d88merge.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$scratch/zip/$exe" | sed -n 's/^\tDLL Name: //p')
  echo "$exe imports: $(echo $dlls)"
  while read -r dll; do
    case $dll in
      KERNEL32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
      *) fail "$exe needs $dll" ;;
    esac
  done <<<"$dlls"
done
wine=(env WINEPREFIX="$top/build/mingw/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64)
mkdir "$scratch/win"
cp "$image" "$scratch/win/image.d88"
(cd "$scratch/win" && "${wine[@]}" "$scratch/zip/d88cut.exe" image.d88 >stdout)
same_cut "$scratch/win" "tr -d \r"
(cd "$scratch/images" && "${wine[@]}" "$scratch/zip/d88ls.exe" disks-8.d88) | tr -d '\r' |
  cmp "$scratch/expected/listing" - || fail "d88ls.exe differs"
same_merge "${wine[@]}" "$scratch/zip/d88merge.exe"
echo "== the release archive"
# What the README's "tar xzf" unpacks: the committed tree under one folder,
# which builds d88cut without git or the build tree.
if git rev-parse --git-dir >/dev/null 2>&1; then
  git archive --prefix="d88cut-$version/" -o "$scratch/d88cut-$version.tar.gz" HEAD
  (cd "$scratch" && tar xzf "d88cut-$version.tar.gz" && cd "d88cut-$version" &&
    cmake --preset release >/dev/null && cmake --build --preset release --target d88cut >/dev/null) ||
    fail "the release archive does not build d88cut"
  mkdir "$scratch/archive-cut"
  (cd "$scratch/archive-cut" && "$scratch/d88cut-$version/build/release/extract/d88cut" "$image" >stdout) ||
    fail "d88cut of the release archive failed"
  same_cut "$scratch/archive-cut" cat
else
  echo "no git repository here: the release archive is not made"
fi
echo "packages: all checks passed"
