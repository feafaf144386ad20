#!/usr/bin/env bash
# fuzz.sh [seconds] [target...]: builds the libFuzzer targets with clang and runs each one for
# the given time (10 s by default; the quick check of scripts/test.sh). Longer checks:
#   scripts/fuzz.sh 600                 # ten minutes per target
#   scripts/fuzz.sh 600 fuzz_draw       # ten minutes of one target
# What a run finds is kept in build-fuzz/crash-*, timeout-*, leak-* and its log in
# build-fuzz/<target>.log; the corpus grown in build-fuzz/corpus/<target> is reused next time.
set -euo pipefail
# Undefined behaviour is a finding like a crash: the build makes every check fatal, and these
# stop on the first report wherever a check could still recover.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${1:-10}
shift || true
if ! [[ "$secs" =~ ^[0-9]+$ ]] || ((secs == 0)); then
  echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi
dir=build-fuzz
if [[ ! -f "$dir/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DRVX_FUZZ=ON -DRVX_BUILD_UI=OFF \
    -DRVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Only the fuzz targets (and what they link) are built here.
mapfile -t all < <(cmake --build "$dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sort -u)
if ((${#all[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
if (($# > 0)); then
  targets=()
  for want in "$@"; do
    found=0
    for name in "${all[@]}"; do [[ "$name" == "$want" ]] && found=1; done
    ((found)) || { echo "fuzz: no target named $want (targets: ${all[*]})" >&2; exit 2; }
    targets+=("$want")
  done
else
  targets=("${all[@]}")
fi
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
for name in "${targets[@]}"; do
  t="$dir/bin/$name"
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/seeds/$name" ]] && seeds+=("fuzz/seeds/$name")
  # Whole drawings seed every target that reads a drawing file.
  case "$name" in
    fuzz_draw | fuzz_dxf_load | fuzz_dwgkit | fuzz_dwg_decode) seeds+=("fuzz/seeds/drawings") ;;
  esac
  # The loaders read the decoder's DWGs of every release too: the engine's side of a DWG load.
  case "$name" in
    fuzz_draw | fuzz_dxf_load) seeds+=("fuzz/seeds/fuzz_dwg_decode") ;;
  esac
  # Each target keeps its scratch files in its own folder here, emptied after it: a target
  # stopped by a finding never runs its exit handlers.
  scratch="$dir/tmp/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # -timeout: one input that takes longer than this is a hang and a finding. Drawing a whole
  # drawing onto a page is the slowest work of all, and real drawings among its seeds take
  # longer than ten seconds under the sanitizers.
  timeout=10
  [[ "$name" == fuzz_draw ]] && timeout=60
  # Every grown input is run once more before fuzzing, so a fault that an input of an earlier
  # run reaches (undefined behaviour found before it was made fatal, say) stops this run too.
  echo "fuzz: $name replays its corpus"
  TMPDIR="$scratch" "$t" -runs=0 -rss_limit_mb=2048 -timeout="$timeout" -artifact_prefix="$dir/" \
    "$corpus" "${seeds[@]}" > "$dir/$name.replay.log" 2>&1 \
    || { tail -50 "$dir/$name.replay.log"; echo "fuzz: $name found a fault in its corpus"; exit 1; }
  echo "fuzz: $name for ${secs}s"
  TMPDIR="$scratch" "$t" -max_total_time="$secs" -rss_limit_mb=2048 -timeout="$timeout" -artifact_prefix="$dir/" \
    "$corpus" "${seeds[@]}" > "$dir/$name.log" 2>&1 \
    || { tail -50 "$dir/$name.log"; echo "fuzz: $name found a fault"; exit 1; }
  rm -rf "$scratch"
done
echo "fuzz: ${#targets[@]} targets ran ${secs}s each without a finding"
