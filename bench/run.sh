#!/usr/bin/env bash
# Measures d88cut on images of 1, 8 and 64 full 2D disks (disk A last),
# beside `cat IMAGE > /dev/null` as the cost of reading the whole file,
# and checks the program's targets. Prints a Markdown table.
#   bench/run.sh [RUNS]      RUNS timed runs per row (default 21)
# Needs GNU time and strace (Debian: apt-get install time strace).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
for tool in /usr/bin/time strace; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install time strace)" >&2; exit 1; }
done

cmake --preset default >/dev/null
cmake --build --preset default --target d88cut make_bench_images >/dev/null
work=$PWD/build/bench
rm -rf "$work" && mkdir -p "$work"
build/default/bench/make_bench_images "$work/images"
d88cut=$PWD/build/default/extract/d88cut

# Runs "$@" once in a fresh directory, stdout to /dev/null.
run_fresh() {
  local dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  (cd "$dir" && "$@" >/dev/null)
  rm -rf "$dir"
}

# Only the command is timed, not making and removing its directory.
median_ms() {
  local i dir
  for ((i = 0; i < runs; i++)); do
    dir=$(mktemp -d "$work/run.XXXXXX")
    (
      cd "$dir"
      start=$EPOCHREALTIME
      "$@" >/dev/null
      end=$EPOCHREALTIME
      echo "$start $end"
    )
    rm -rf "$dir"
  done | awk '{ print ($2 - $1) * 1000 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'
}

peak_rss_kib() {
  local log=$work/time.log
  run_fresh /usr/bin/time -o "$log" -f %M "$@"
  cat "$log"
}

# Bytes read from the image, and the read and seek calls on it.
image_io() {
  local image=$1 log=$work/strace.log
  shift
  run_fresh strace -o "$log" -e trace=openat,read,lseek,close "$@"
  awk -v image="$image" '
    index($0, "\"" image "\"") && /^openat/ { fd = $NF; next }
    fd == "" { next }
    $0 ~ "^close\\(" fd "\\)" { fd = ""; next }
    $0 ~ "^read\\(" fd "," { reads++; bytes += $NF }
    $0 ~ "^lseek\\(" fd "," { seeks++ }
    END { printf "%d %d %d", bytes, reads, seeks }' "$log"
}

declare -A result
echo "| image | program | median wall time (ms) | peak RSS (KiB) | bytes read | read calls | seek calls |"
echo "|---|---|---:|---:|---:|---:|---:|"
for disks in 1 8 64; do
  image=$work/images/disks-$disks.d88
  size=$(stat -c %s "$image")
  for program in d88cut cat; do
    if [ "$program" = d88cut ]; then cmd=("$d88cut" "$image"); else cmd=(cat "$image"); fi
    ms=$(median_ms "${cmd[@]}")
    rss=$(peak_rss_kib "${cmd[@]}")
    read -r bytes reads seeks <<<"$(image_io "$image" "${cmd[@]}")"
    result[$program,$disks]="$ms $rss $bytes"
    echo "| $disks disk$([ "$disks" = 1 ] || echo s), $size bytes | $program | $ms | $rss | $bytes | $reads | $seeks |"
  done
done

# Targets: under 4 MiB resident; no more bytes than the disk headers, the
# recognition tracks and the cut list's track walks (9 walks: track 76 is
# walked twice), plus 5 bytes a disk for indexing; faster than cat on 64.
header=688 track=4352 walks=9
echo
fail=0
check() { if [ "$1" = yes ]; then echo "- met: $2"; else echo "- MISSED: $2"; fail=1; fi; }
for disks in 1 8 64; do
  read -r ms rss bytes <<<"${result[d88cut,$disks]}"
  budget=$((disks * (header + track + 5) + walks * track))
  check "$([ "$rss" -lt 4096 ] && echo yes || echo no)" "$disks disk(s): peak RSS $rss KiB < 4096 KiB"
  check "$([ "$bytes" -le "$budget" ] && echo yes || echo no)" "$disks disk(s): $bytes bytes read <= $budget"
done
read -r ms _ _ <<<"${result[d88cut,64]}"
read -r cat_ms _ _ <<<"${result[cat,64]}"
check "$(awk -v a="$ms" -v b="$cat_ms" 'BEGIN { print (a < b) ? "yes" : "no" }')" \
  "64 disks: median $ms ms < cat's $cat_ms ms"
exit "$fail"
