#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer targets with clang and runs each one briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${1:-10}
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DRVX_FUZZ=ON -DRVX_BUILD_UI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
shopt -s nullglob
for t in build-fuzz/bin/fuzz_*; do
  name=$(basename "$t")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/seeds/$name" ]] && seeds+=("fuzz/seeds/$name")
  echo "fuzz: $name for ${secs}s"
  "$t" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$corpus" "${seeds[@]}" > "build-fuzz/$name.log" 2>&1 \
    || { tail -50 "build-fuzz/$name.log"; echo "fuzz: $name found a fault"; exit 1; }
done
