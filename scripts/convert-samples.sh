#!/usr/bin/env bash
# Converts every samples/*.dxf into out/samples/<name>.png with build/bin/rvx and prints what
# it wrote. Exits non-zero when any conversion fails.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
rvx="$top/build/bin/rvx"
if [[ ! -x "$rvx" ]]; then
  echo "convert-samples: $rvx is missing; build first (scripts/build.sh build)" >&2
  exit 1
fi
mkdir -p out/samples
# A settings store and lock of this script's own, so the user's settings do not change the
# images and a running instance does not block the script.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RVX_REGISTRY="$work/registry.ini" XDG_RUNTIME_DIR="$work" TMPDIR="$work"
# Layout mode 0: one image of the model space under the name given.
printf '[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n' >"$RVX_REGISTRY"
failed=0
shopt -s nullglob
for drawing in samples/*.dxf; do
  name=$(basename "$drawing" .dxf)
  out="out/samples/$name.png"
  rm -f "$out"
  if "$rvx" /InFile "$top/$drawing" /OutFile "$top/$out" /Hide && [[ -s "$out" ]]; then
    echo "wrote $out"
  else
    echo "FAILED $drawing" >&2
    failed=1
  fi
done
exit $failed
