#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures d88cut on images of 1, 8 and 64 full 2D disks (disk A last),
# beside bench_baseline, a C program that does the same work on the known
# layout with the fewest calls, and beside `cat IMAGE > /dev/null`, the
# cost of reading the whole file. The three run interleaved, in an order
# that turns from run to run, each in a fresh directory, and the baseline runs twice so that its ratio to itself
# shows the machine's noise. Then d88cut and d88ls on the crafted images
# of one shared track of 65,391 headers. Prints Markdown tables and checks
# the targets. Last, d88merge beside floptool's conversion and d88ls.
#   bench/run.sh [RUNS]      RUNS timed runs per row (default 21)
# Needs GNU time and strace (Debian: apt-get install time strace); the
# HFE row needs floptool (mame-tools).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
for tool in /usr/bin/time strace; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install time strace)" >&2; exit 1; }
done

cmake --preset default >/dev/null
cmake --build --preset default --target d88cut d88ls d88merge make_bench_images bench_baseline >/dev/null
# The flux rows need floptool and the flux tool (built where zlib is).
cmake --build --preset default --target flux_images >/dev/null 2>&1 || true
work=$PWD/build/bench
rm -rf "$work" && mkdir -p "$work"
build/default/bench/make_bench_images "$work/images"
d88cut=$PWD/build/default/extract/d88cut
d88ls=$PWD/build/default/list/d88ls
d88merge=$PWD/build/default/merge/d88merge
baseline=$PWD/build/default/bench/bench_baseline

# Runs "$@" once in a fresh directory, stdout to /dev/null.
run_fresh() {
  local dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  (cd "$dir" && "$@" >/dev/null)
  rm -rf "$dir"
}

# Milliseconds of one run of "$@" in a fresh directory; only the command
# is timed, not making and removing its directory.
time_once() {
  local dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  (
    cd "$dir"
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) * 1000 }'
  )
  rm -rf "$dir"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

# The median, over RUNS pairs (or the third argument's) run one after the
# other (the first of each pair turning from pair to pair), of the ratio of
# command A's time to command B's in the same pair. Each command is one
# string, split into words.
pair_ratio() {
  local a=$1 b=$2 count=${3:-$runs} ta tb
  : >"$work/pairs"
  for ((i = 0; i < count; i++)); do
    if ((i % 2 == 0)); then
      ta=$(time_once $a); tb=$(time_once $b)
    else
      tb=$(time_once $b); ta=$(time_once $a)
    fi
    awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/pairs"
  done
  median "$work/pairs"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

peak_rss_kib() {
  local log=$work/time.log
  run_fresh /usr/bin/time -o "$log" -f %M "$@"
  cat "$log"
}

# The minor page faults of one run: the pages it touched.
minor_faults() {
  local log=$work/time.log
  run_fresh /usr/bin/time -o "$log" -f %R "$@"
  cat "$log"
}

# Bytes read from the image, and the read calls on it.
image_io() {
  local image=$1 log=$work/strace.log
  shift
  run_fresh strace -o "$log" -e trace=openat,read,pread64,lseek,close "$@"
  awk -v image="$image" '
    index($0, "\"" image "\"") && /^openat/ { fd = $NF; next }
    fd == "" { next }
    $0 ~ "^close\\(" fd "\\)" { fd = ""; next }
    $0 ~ "^(read|pread64)\\(" fd "," { reads++; bytes += $NF }
    $0 ~ "^lseek\\(" fd "," { seeks++ }
    END { printf "%d %d %d", bytes, reads, seeks }' "$log"
}

# All system calls of a run, and the calls by name, most first.
syscalls() {
  local log=$work/strace-c.log
  run_fresh strace -c -f -o "$log" "$@"
  awk '$NF == "total" { print $(NF - 2); exit }' "$log"
}
syscall_breakdown() {
  local log=$work/strace-c.log
  run_fresh strace -c -f -o "$log" "$@"
  awk '/^[ 0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+ / { calls[$NF] = $4 }
       END { for (c in calls) if (c != "total") printf "%s %d\n", c, calls[c] }' "$log" |
    sort -k2,2nr -k1,1 | awk '{ printf "%s%s %d", sep, $1, $2; sep = ", " }'
}

declare -A result
echo "| image | program | median wall time (ms) | ratio to baseline | peak RSS (KiB) | bytes read | read calls | system calls |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for disks in 1 8 64; do
  image=$work/images/disks-$disks.d88
  size=$(stat -c %s "$image")
  : >"$work/d88cut.ms"; : >"$work/baseline.ms"; : >"$work/baseline2.ms"; : >"$work/cat.ms"
  # The order turns from run to run: a program that follows the removal of
  # another's twelve files pays for some of it, and cat writes none.
  order=(d88cut baseline cat baseline2)
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < 4; k++)); do
      program=${order[$(((i + k) % 4))]}
      case $program in
        d88cut) time_once "$d88cut" "$image" ;;
        baseline | baseline2) time_once "$baseline" "$image" ;;
        cat) time_once cat "$image" ;;
      esac >>"$work/$program.ms"
    done
  done
  base_ms=$(median "$work/baseline.ms")
  for program in d88cut baseline baseline2 cat; do
    case $program in
      d88cut) cmd=("$d88cut" "$image"); label=d88cut ;;
      baseline) cmd=("$baseline" "$image"); label=baseline ;;
      baseline2) cmd=("$baseline" "$image"); label="baseline, again" ;;
      cat) cmd=(cat "$image"); label=cat ;;
    esac
    ms=$(median "$work/$program.ms")
    rss=$(peak_rss_kib "${cmd[@]}")
    read -r bytes reads _ <<<"$(image_io "$image" "${cmd[@]}")"
    calls=$(syscalls "${cmd[@]}")
    result[$program,$disks]="$ms $rss $bytes $calls"
    echo "| $disks disk$([ "$disks" = 1 ] || echo s), $size bytes | $label | $ms | $(ratio "$ms" "$base_ms") | $rss | $bytes | $reads | $calls |"
  done
done

image64=$work/images/disks-64.d88
echo
echo "System calls on the 64-disk image (strace -c -f):"
echo
echo "- d88cut: $(syscall_breakdown "$d88cut" "$image64")"
echo "- baseline: $(syscall_breakdown "$baseline" "$image64")"

# Targets: within 1.15 times the baseline and below cat on 64 disks, below
# cat on 1; under 2 MiB resident; at most 1.25 times the baseline's system
# calls on 64 disks; and no more bytes read than the headers (660 bytes
# when indexing, the window of 8 KiB when a disk is selected, which holds
# the recognition track) and the cut list's 8 tracks, track 76 twice: it
# is walked once, but its data is read again for MA003 after MA002 has
# read track 75. At the end, what the result rests on is read again, ranges
# near each other in one read: each disk's header with its first track up
# to the recognition sector (688 + 16 x 272 bytes), and the pieces' sectors
# with their headers as three spans: tracks 8-9 (16 + 12 sectors), 46-47
# (32) and 74-77 (58).
window=8192 index=660 track=4352 walks=9 reread_disk=5040 reread_pieces=$(((28 + 32 + 58) * 272))
echo
fail=0
check() { if [ "$1" = yes ]; then echo "- met: $2"; else echo "- MISSED: $2"; fail=1; fi; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? "yes" : "no" }'; }
for disks in 1 8 64; do
  read -r ms rss bytes calls <<<"${result[d88cut,$disks]}"
  budget=$((disks * (index + window + reread_disk) + walks * track + reread_pieces))
  check "$(below "$rss" 2048)" "$disks disk(s): peak RSS $rss KiB < 2048 KiB"
  check "$([ "$bytes" -le "$budget" ] && echo yes || echo no)" "$disks disk(s): $bytes bytes read <= $budget"
done
read -r ms _ _ calls <<<"${result[d88cut,64]}"
read -r base_ms _ _ base_calls <<<"${result[baseline,64]}"
read -r cat_ms _ _ _ <<<"${result[cat,64]}"
read -r ms1 _ _ _ <<<"${result[d88cut,1]}"
read -r cat_ms1 _ _ _ <<<"${result[cat,1]}"
read -r base_ms1 _ _ _ <<<"${result[baseline,1]}"
# The ratios to the baseline from pairs, as every ratio here, and three
# times as many as elsewhere: a run of 3-7 ms moves with the machine by
# more than the margin, and a pair sees both commands in one state of it.
# The baseline against itself says how far a ratio of 1 strays.
image1=$work/images/disks-1.d88
pair64=$(pair_ratio "$d88cut $image64" "$baseline $image64" $((3 * runs)))
pair1=$(pair_ratio "$d88cut $image1" "$baseline $image1" $((3 * runs)))
self1=$(pair_ratio "$baseline $image1" "$baseline $image1" $((3 * runs)))
check "$(below "$pair64" 1.1001)" \
  "64 disks: d88cut at most 1.10x the baseline (median of pairs $pair64; medians $ms and $base_ms ms)"
check "$(below "$pair1" 1.1501)" \
  "1 disk: d88cut at most 1.15x the baseline (median of pairs $pair1, the baseline's to itself $self1; medians $ms1 and $base_ms1 ms)"
# The median of 7 runs: the same binary's count moves by a few pages
# from run to run (92-101 in seven runs), with where the kernel places
# its mappings.
faults=$(for ((i = 0; i < 7; i++)); do minor_faults "$d88cut" "$work/images/disks-1.d88"; done | sort -n | sed -n 4p)
check "$([ "$faults" -le 100 ] && echo yes || echo no)" "1 disk: $faults minor page faults <= 100 (median of 7 runs)"
check "$(below "$ms" "$cat_ms")" "64 disks: median $ms ms < cat's $cat_ms ms"
check "$(below "$ms1" "$cat_ms1")" "1 disk: median $ms1 ms < cat's $cat_ms1 ms"
# The reads again at the end take one read a disk and one a span of pieces.
check "$(below "$calls" "$(awk -v b="$base_calls" 'BEGIN { print b * 1.25 + 64 + 3 + 0.001 }')")" \
  "64 disks: $calls system calls <= 1.25 x baseline's $base_calls + 67 (ratio $(ratio "$calls" "$base_calls"))"

# The crafted images: the wanted sectors of every disk behind 65,391 other
# headers of one shared track. The table's times are of one run each; the
# ratios to cat, which the targets are of, medians of interleaved pairs.
# "Least work" is the baseline reading the whole file once, as cat does,
# and writing the twelve files of each disk A, as d88cut does: what the
# machine's file system makes of the cut's own writes.
# The cost is that of walking the track, which a walk per sector read
# would repeat 144 times a disk. In the "apart" one each disk's nine
# tracks start at nine headers of their own, so that nine walks a disk,
# 576 in all, meet in the chain: a header that walks share is read from
# the file once, and passed by the later walks a stretch at a time.
d88ls=$PWD/build/default/list/d88ls
cmake --build --preset default --target d88ls >/dev/null
echo
echo "| crafted image | d88cut (ms) | d88cut bytes read | d88cut / cat | least work / cat | its writes alone / cat | d88ls (ms) | d88ls bytes read | d88ls / cat | cat (ms) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
declare -A crafted
for name in 1 64 64-apart; do
  image=$work/images/crafted-$name.d88
  cut_ms=$(time_once "$d88cut" "$image")
  ls_ms=$(time_once "$d88ls" "$image")
  cat_ms=$(time_once cat "$image")
  cut_ratio=$(pair_ratio "$d88cut $image" "cat $image")
  least_ratio=$(pair_ratio "$baseline --whole-file ${name%%-*} $image" "cat $image")
  # The same files written with nothing read: what the replacements alone cost.
  writes_ratio=$(pair_ratio "$baseline --whole-file ${name%%-*} /dev/null" "cat $image")
  ls_ratio=$(pair_ratio "$d88ls $image" "cat $image")
  read -r cut_bytes _ _ <<<"$(image_io "$image" "$d88cut" "$image")"
  read -r ls_bytes _ _ <<<"$(image_io "$image" "$d88ls" "$image")"
  crafted[$name]="$cut_ms $ls_ms $cut_ratio $ls_ratio $cut_bytes $ls_bytes"
  echo "| $name, $(stat -c %s "$image") bytes | $cut_ms | $cut_bytes | $cut_ratio | $least_ratio | $writes_ratio | $ls_ms | $ls_bytes | $ls_ratio | $cat_ms |"
done
echo
read -r cut_ms ls_ms _ <<<"${crafted[1]}"
check "$(below "$cut_ms" 2000)" "crafted, 1 disk: d88cut $cut_ms ms < 2 s"
check "$(below "$ls_ms" 2000)" "crafted, 1 disk: d88ls $ls_ms ms < 2 s"
read -r cut_ms ls_ms _ <<<"${crafted[64]}"
check "$(below "$cut_ms" 120000)" "crafted, 64 disks: d88cut $cut_ms ms < 2 min"
check "$(below "$ls_ms" 120000)" "crafted, 64 disks: d88ls $ls_ms ms < 2 min"
# Each header read once: the file's size at most, with the budget of a
# normal image of as many disks A for the rest (every disk of these images
# is a disk A, and each is cut); and d88ls at most twice the time cat
# takes to read it, d88cut three times.
for name in 1 64 64-apart; do
  read -r _ _ cut_ratio ls_ratio cut_bytes ls_bytes <<<"${crafted[$name]}"
  disks=${name%-apart}
  normal=$((disks * (index + window + reread_disk + walks * track + reread_pieces)))
  size=$(stat -c %s "$work/images/crafted-$name.d88")
  for program in d88cut d88ls; do
    [ $program = d88cut ] && { ratio=$cut_ratio; bytes=$cut_bytes; } || { ratio=$ls_ratio; bytes=$ls_bytes; }
    check "$([ "$bytes" -le $((size + normal)) ] && echo yes || echo no)" \
      "crafted $name: $program read $bytes bytes <= the file's $size + $normal"
    # d88cut writes the 768 files of 64 disks A as well.
    most=2
    [ $program = d88ls ] || most=3
    check "$(awk -v r="$ratio" -v m="$most" 'BEGIN { print (r <= m) ? "yes" : "no" }')" \
      "crafted $name: $program $ratio x cat's time <= $most x (median of interleaved pairs)"
  done
done

# Disk A as an HFE image of 43 cylinders (the fewest floptool takes): d88cut
# beside floptool's conversion to a raw 2D image, what a user would run to
# get an image to cut. The time a track takes to decode is d88cut's time
# beyond its time on the D88 image of the same disk, over the 86 tracks.
hfe=$work/images/disk-a-43.hfe
if command -v floptool >/dev/null; then
  : >"$work/hfe.ms"; : >"$work/floptool.ms"
  for ((i = 0; i < runs; i++)); do
    time_once "$d88cut" "$hfe" >>"$work/hfe.ms"
    time_once floptool flopconvert hfe 2d "$hfe" disk.2d >>"$work/floptool.ms"
  done
  hfe_ms=$(median "$work/hfe.ms")
  flop_ms=$(median "$work/floptool.ms")
  hfe_rss=$(peak_rss_kib "$d88cut" "$hfe")
  : >"$work/ls-hfe.ms"; : >"$work/ls-d88.ms"
  for ((i = 0; i < runs; i++)); do
    time_once "$d88ls" "$hfe" >>"$work/ls-hfe.ms"
    time_once "$d88ls" "$work/images/disk-a.d88" >>"$work/ls-d88.ms"
  done
  per_track=$(awk -v a="$(median "$work/ls-hfe.ms")" -v b="$(median "$work/ls-d88.ms")" \
    'BEGIN { printf "%.0f", (a - b) * 1000 / 86 }')
  echo
  echo "| disk A as HFE, $(stat -c %s "$hfe") bytes | median wall time (ms) | peak RSS (KiB) |"
  echo "|---|---:|---:|"
  echo "| d88cut | $hfe_ms | $hfe_rss |"
  echo "| floptool flopconvert hfe 2d | $flop_ms | $(peak_rss_kib floptool flopconvert hfe 2d "$hfe" disk.2d) |"
  echo
  echo "Decoding: about $per_track us a track (d88ls, which decodes every track, on the HFE image less d88ls on the D88 image, over 86 tracks)."
  echo
  check "$(below "$hfe_ms" "$(awk -v f="$flop_ms" 'BEGIN { print f / 10 + 0.001 }')")" \
    "HFE: d88cut median $hfe_ms ms <= 1/10 of floptool's $flop_ms ms (ratio $(ratio "$hfe_ms" "$flop_ms"))"
  check "$(below "$hfe_rss" 4096)" "HFE: peak RSS $hfe_rss KiB < 4096 KiB"
else
  echo "- skipped: the HFE row needs floptool (apt-get install mame-tools)"
fi

# Disk A as a 40-cylinder HFE v1 image (and v3, and HxC MFM) beside the D88
# image of the same disk: d88cut decodes only the tracks it reads and a few
# that tell how the drive stepped, d88ls every track.
echo
echo "| disk A, 40 cylinders | d88cut: recorded / D88 | d88ls: recorded / D88 | d88ls peak RSS (KiB) |"
echo "|---|---:|---:|---:|"
d88=$work/images/disk-a.d88
# Three times as many pairs as elsewhere, as for the D88 rows: these runs
# too last 3-7 ms.
for form in disk-a-40.hfe disk-a-40-v3.hfe disk-a-40.mfm; do
  recorded=$work/images/$form
  cut_ratio=$(pair_ratio "$d88cut $recorded" "$d88cut $d88" $((3 * runs)))
  ls_ratio=$(pair_ratio "$d88ls $recorded" "$d88ls $d88" $((3 * runs)))
  echo "| $form | $cut_ratio | $ls_ratio | $(peak_rss_kib "$d88ls" "$recorded") |"
  eval "cut_ratio_${form//[-.]/_}=$cut_ratio ls_ratio_${form//[-.]/_}=$ls_ratio"
done
echo
for form in disk-a-40.hfe disk-a-40-v3.hfe; do
  key=${form//[-.]/_}
  eval "cut_ratio=\$cut_ratio_$key ls_ratio=\$ls_ratio_$key"
  check "$(below "$cut_ratio" 1.2001)" "$form: d88cut at most 1.2x the D88 image (median of pairs $cut_ratio)"
  check "$(below "$ls_ratio" 1.6001)" "$form: d88ls at most 1.6x the D88 image (median of pairs $ls_ratio)"
done

# d88merge: the 43-cylinder HFE of disk A converted to D88, beside
# floptool's conversion of it to raw 2D (a conversion against a
# conversion); and three recorded dumps of disk A (HFE v1, HFE v3 with
# opcodes, HxC MFM) merged, beside d88ls on the first of them, which
# decodes every track of it as the merge does of each.
echo
echo "| d88merge | median of pairs | peak RSS (KiB) |"
echo "|---|---:|---:|"
three=("$work/images/disk-a-40.hfe" "$work/images/disk-a-40-v3.hfe" "$work/images/disk-a-40.mfm")
merge_rss=$(peak_rss_kib "$d88merge" -o out.d88 "${three[@]}")
three_ratio=$(pair_ratio "$d88merge -o out.d88 ${three[*]}" "$d88ls ${three[0]}")
echo "| three dumps merged / d88ls on one | $three_ratio | $merge_rss |"
if command -v floptool >/dev/null; then
  convert_ratio=$(pair_ratio "$d88merge -o out.d88 $hfe" "floptool flopconvert hfe 2d $hfe disk.2d")
  echo "| HFE of 43 cylinders: d88merge / floptool flopconvert hfe 2d | $convert_ratio | $(peak_rss_kib "$d88merge" -o out.d88 "$hfe") |"
  echo
  check "$(below "$convert_ratio" 0.1001)" "d88merge on the HFE of 43 cylinders at most 0.1x floptool's conversion (median of pairs $convert_ratio)"
else
  echo
  echo "- skipped: the d88merge conversion row needs floptool (apt-get install mame-tools)"
fi
check "$(below "$three_ratio" 4.001)" "d88merge of three dumps at most 4x d88ls on one (median of pairs $three_ratio)"
check "$(below "$merge_rss" 16384)" "d88merge of three dumps: peak RSS $merge_rss KiB < 16384 KiB"

# SCP flux captures made from floptool's MFI image of disk A: how many of
# the 110 sectors of the twelve pieces each decoder gets right from the
# same degraded flux, under four profiles of damage and four jitters
# (floptool's flopconvert mfi 2d on the MFI, d88cut on the SCP of one
# revolution; and d88cut on three revolutions, each degraded afresh),
# then the time of d88cut and d88ls on a capture of three revolutions.
flux_tool=$PWD/build/default/bench/flux_images
if command -v floptool >/dev/null && [ -x "$flux_tool" ]; then
  flux=$work/flux
  mkdir -p "$flux"
  floptool flopconvert d88 mfi "$d88" "$flux/disk-a.mfi" >/dev/null
  "$flux_tool" make "$flux/disk-a.mfi" "$flux"
  pieces_of() { rm -rf "$flux/$1" && mkdir "$flux/$1" && (cd "$flux/$1" && "$d88cut" "$2" >/dev/null 2>&1 || true); }
  pieces_of expected "$d88"
  echo
  echo "Profiles: A the speed wobbling by 5 % once a revolution; B by 3 % five times a revolution, 2 % slow;"
  echo "C as A with peak shift of up to 150 ns; D as A with one transition in 1,000 lost and one in 1,000 spurious."
  echo
  echo "| profile | jitter (ns) | floptool flopconvert mfi 2d | d88cut, 1 revolution | d88cut, 3 revolutions |"
  echo "|---|---:|---:|---:|---:|"
  for profile in A B C D; do
    for sigma in 150 200 250 300; do
      row=$profile-$sigma
      floptool flopconvert mfi 2d "$flux/$row.mfi" "$flux/$row.2d" >/dev/null 2>&1 || true
      pieces_of floptool "$flux/$row.2d"
      pieces_of one "$flux/$row-1.scp"
      pieces_of three "$flux/$row-3.scp"
      right_floptool=$("$flux_tool" count "$flux/expected" "$flux/floptool")
      right_one=$("$flux_tool" count "$flux/expected" "$flux/one")
      right_three=$("$flux_tool" count "$flux/expected" "$flux/three")
      echo "| $profile | $sigma | $right_floptool | $right_one | $right_three |"
      eval "floptool_${profile}_$sigma=$right_floptool one_${profile}_$sigma=$right_one three_${profile}_$sigma=$right_three"
    done
  done
  echo
  # At least: rows "profile sigma revolutions sectors".
  while read -r profile sigma revolutions least; do
    if [ "$revolutions" = 1 ]; then var=one_${profile}_$sigma; else var=three_${profile}_$sigma; fi
    got=${!var}
    check "$([ "$got" -ge "$least" ] && echo yes || echo no)" \
      "$profile, $sigma ns, $revolutions revolution(s): $got of 110 sectors >= $least"
  done <<'TARGETS'
A 200 1 105
A 250 1 95
A 300 1 20
A 250 3 105
A 300 3 100
B 250 1 90
B 250 3 110
C 250 1 90
C 250 3 110
D 150 1 34
D 200 1 23
D 150 3 100
D 200 3 100
TARGETS
  for profile in A B C D; do
    for sigma in 150 200 250 300; do
      mine=one_${profile}_$sigma
      theirs=floptool_${profile}_$sigma
      check "$([ "${!mine}" -ge "${!theirs}" ] && echo yes || echo no)" \
        "$profile, $sigma ns, 1 revolution: d88cut's ${!mine} of 110 sectors >= floptool's ${!theirs}"
    done
  done
  capture=$flux/disk-a-3.scp
  scp_cut_ratio=$(pair_ratio "$d88cut $capture" "$d88cut $d88")
  scp_ls_ratio=$(pair_ratio "$d88ls $capture" "floptool flopconvert mfi 2d $flux/disk-a.mfi disk.2d")
  echo
  echo "| disk A, 3 revolutions of floptool's flux ($(stat -c %s "$capture") bytes) | median of pairs | peak RSS (KiB) |"
  echo "|---|---:|---:|"
  echo "| d88cut on it / d88cut on the D88 image | $scp_cut_ratio | $(peak_rss_kib "$d88cut" "$capture") |"
  echo "| d88ls on it / floptool flopconvert mfi 2d on the MFI | $scp_ls_ratio | $(peak_rss_kib "$d88ls" "$capture") |"
  echo
  # The PLL's cost: d88ls on the capture less d88ls on the D88 image, over
  # the transitions of the capture (two bytes each).
  : >"$work/scp-ls" && : >"$work/d88-ls"
  for ((i = 0; i < runs; i++)); do
    time_once "$d88ls" "$capture" >>"$work/scp-ls"
    time_once "$d88ls" "$d88" >>"$work/d88-ls"
  done
  transitions=$(($(stat -c %s "$capture") / 2))
  ns=$(awk -v a="$(median "$work/scp-ls")" -v b="$(median "$work/d88-ls")" -v n="$transitions" \
    'BEGIN { printf "%.1f", (a - b) * 1e6 / n }')
  # Processor time too: the revolutions are decoded on several threads.
  : >"$work/scp-cpu"
  for ((i = 0; i < runs; i++)); do
    run_fresh /usr/bin/time -a -o "$work/scp-cpu" -f "%U %S" "$d88ls" "$capture"
  done
  cpu_ns=$(awk -v n="$transitions" -v runs="$runs" '{ t += $1 + $2 } END { printf "%.1f", t * 1e9 / runs / n }' \
    "$work/scp-cpu")
  echo "d88ls: about $ns ns of wall time a transition, decoding included, and $cpu_ns ns of processor time"
  echo "(all its threads, and the rest of the run; $transitions transitions)."
  echo
  check "$(below "$scp_cut_ratio" 3.001)" "SCP: d88cut at most 3x on the D88 image (median of pairs $scp_cut_ratio)"
  check "$(below "$scp_ls_ratio" 0.2501)" "SCP: d88ls at most 0.25x floptool's conversion of the MFI (median of pairs $scp_ls_ratio)"
  large=$flux/capture-84-5.scp
  large_rss=$(peak_rss_kib "$d88ls" "$large")
  check "$(below "$large_rss" 8192)" "SCP of 5 revolutions, 84 cylinders ($(stat -c %s "$large") bytes): d88ls peak RSS $large_rss KiB < 8192 KiB"
  # KryoFlux stream files of the same flux as an SCP capture.
  set_ls_ratio=$(pair_ratio "$d88ls $flux/disk-a-5" "$d88ls $flux/disk-a-5.scp")
  set_cut_ratio=$(pair_ratio "$d88cut $flux/disk-a-5" "$d88cut $d88")
  echo
  echo "| disk A, 5 revolutions of floptool's flux as KryoFlux stream files | median of pairs | peak RSS (KiB) |"
  echo "|---|---:|---:|"
  echo "| d88ls on the set / d88ls on the SCP of the same flux | $set_ls_ratio | $(peak_rss_kib "$d88ls" "$flux/disk-a-5") |"
  echo "| d88cut on the set / d88cut on the D88 image | $set_cut_ratio | $(peak_rss_kib "$d88cut" "$flux/disk-a-5") |"
  echo
  check "$(below "$set_ls_ratio" 1.1001)" "KryoFlux: d88ls at most 1.1x on the SCP of the same flux (median of pairs $set_ls_ratio)"
  large_set_rss=$(peak_rss_kib "$d88ls" "$flux/streams-84-5")
  check "$(below "$large_set_rss" 8192)" "KryoFlux set of 5 revolutions, 84 cylinders: d88ls peak RSS $large_set_rss KiB < 8192 KiB"
else
  echo "- skipped: the flux rows need floptool (mame-tools) and zlib (zlib1g-dev)"
fi
# Crafted captures (kept as fuzz regressions): a track of one long run of
# syncs, every track entry and revolution on one block of them. Each
# program on each in at most 2 s; real captures cost some 10 ms a MB.
echo
echo "| crafted capture | bytes | d88cut (ms) | d88ls (ms) | d88merge (ms) |"
echo "|---|---:|---:|---:|---:|"
# Refused with status 1 or 2, as they should be: timed all the same.
refused() { "$@" 2>/dev/null || true; }
for crafted in fuzz/regressions/scp-* fuzz/regressions/hfe-*; do
  cut_ms=$(time_once refused "$d88cut" "$PWD/$crafted")
  ls_ms=$(time_once refused "$d88ls" "$PWD/$crafted")
  merge_ms=$(time_once refused "$d88merge" -o out.d88 "$PWD/$crafted")
  echo "| $(basename "$crafted") | $(stat -c %s "$crafted") | $cut_ms | $ls_ms | $merge_ms |"
  for ms in "$cut_ms" "$ls_ms" "$merge_ms"; do
    check "$(below "$ms" 2000)" "crafted $(basename "$crafted"): $ms ms < 2000 ms"
  done
done
exit "$fail"
