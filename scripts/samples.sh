#!/usr/bin/env bash
# Builds the program and converts the bundled sample drawings (samples/) into out/samples/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
scripts/build.sh build
if [[ -x scripts/convert-samples.sh ]]; then
  exec scripts/convert-samples.sh
fi
build/bin/enginecheck
