#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets, writes the seed corpus, replays the kept
# regression inputs and runs each target for SECONDS (default 60).
# Fails on any finding; a crashing input is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# Configured afresh each time: a tree configured before clang was
# installed, or whose configuration failed, would otherwise keep a cache
# without clang's flags and build slow, unoptimised fuzzers.
cmake --workflow --preset fuzz --fresh
# Absolute paths: the cut target works in a scratch directory of its own.
build=$PWD/build/fuzz
"$build/fuzz/make_seed_corpus" "$build/seeds"
mkdir -p "$build/artifacts"

for target in reader_fuzzer cut_fuzzer hfe_fuzzer hxcmfm_fuzzer scp_fuzzer stream_fuzzer merge_fuzzer; do
  mkdir -p "$build/corpus/$target"
  # A per-input limit: a crafted input that costs seconds (a track of one
  # long run of syncs, every entry on one block) is a finding.
  if compgen -G "fuzz/regressions/*" >/dev/null; then
    "$build/fuzz/$target" -timeout=10 "$PWD"/fuzz/regressions/*
  fi
  echo "== $target: ${seconds}s"
  status=0
  # A capture's flux is large: two revolutions of one side take 160 KB.
  max_len=65536
  case "$target" in scp_fuzzer | stream_fuzzer) max_len=262144 ;; esac
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 -max_len="$max_len" \
    -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "$build/seeds" \
    >"$build/$target.log" 2>&1 || status=$?
  grep -E '^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY' \
    "$build/$target.log" | tail -n 4 || true
  if [ "$status" -ne 0 ]; then
    echo "$target failed (status $status); see $build/$target.log and $build/artifacts/"
    tail -n 40 "$build/$target.log"
    exit 1
  fi
done
