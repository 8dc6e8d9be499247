#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets, writes the seed corpus, replays the kept
# regression inputs and runs each target for SECONDS (default 60).
# Fails on any finding; a crashing input is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# A tree configured before clang was installed keeps a cache with empty
# optimisation flags and would go on building slow, unoptimised fuzzers;
# a configuration that fails leaves such a cache too. Either way the tree
# is made afresh.
cache=build/fuzz/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=.*-O' "$cache"; then
  echo "fuzz: build/fuzz was configured without clang's flags; starting it afresh"
  rm -rf build/fuzz
fi
if ! cmake --workflow --preset fuzz; then
  rm -rf build/fuzz
  exit 1
fi
# Absolute paths: the cut target works in a scratch directory of its own.
build=$PWD/build/fuzz
"$build/fuzz/make_seed_corpus" "$build/seeds"
mkdir -p "$build/artifacts"

for target in reader_fuzzer cut_fuzzer; do
  mkdir -p "$build/corpus/$target"
  if compgen -G "fuzz/regressions/*" >/dev/null; then
    "$build/fuzz/$target" "$PWD"/fuzz/regressions/*
  fi
  echo "== $target: ${seconds}s"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 -max_len=65536 \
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
