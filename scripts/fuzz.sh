#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer targets with clang and runs each one briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${1:-10}
dir=build-fuzz
if [[ ! -f "$dir/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DRVX_FUZZ=ON -DRVX_BUILD_UI=OFF \
    -DRVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Only the fuzz targets (and what they link) are built here.
mapfile -t targets < <(cmake --build "$dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sort -u)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
for name in "${targets[@]}"; do
  t="$dir/bin/$name"
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/seeds/$name" ]] && seeds+=("fuzz/seeds/$name")
  echo "fuzz: $name for ${secs}s"
  "$t" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$corpus" "${seeds[@]}" > "$dir/$name.log" 2>&1 \
    || { tail -50 "$dir/$name.log"; echo "fuzz: $name found a fault"; exit 1; }
done
