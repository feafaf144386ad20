#!/usr/bin/env bash
# Builds and runs every test: the plain build, the same tests (the window's included) under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
# Includes point down the layers of docs/code-map.md; an upward one fails before anything builds.
python3 scripts/check-layers.py
jobs=$(nproc)
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")
# The window's tests too: they run on Qt's offscreen platform. Undefined behaviour stops the test
# that meets it (the build does not recover from it either).
scripts/build.sh build-san -DRVX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# What system libraries keep for the process's life (fontconfig's caches) is not the tests' leak.
(cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" ctest --output-on-failure -j "$jobs")
scripts/fuzz.sh 10
echo "test: all passed"
