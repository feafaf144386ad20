#!/usr/bin/env bash
# compare-kit.sh <old bin> <new bin> <folder>...: runs kit_dump of two builds over every DWG and
# DXF under the folders and reports each drawing whose text copy, engine dump or notes differ.
# A change meant to keep the kit's output must report none.
#
#   bench/dwgkit/compare-kit.sh /tmp/old-bin build-h/bin tests/corpus more/drawings
set -uo pipefail
old=$(realpath "${1:?usage: compare-kit.sh <old bin> <new bin> <folder>...}")
new=$(realpath "${2:?usage: compare-kit.sh <old bin> <new bin> <folder>...}")
shift 2
work=$(mktemp -d /tmp/rvx_kitcmp_XXXXXX)
trap 'rm -rf "$work"' EXIT
same=0 differ=0
while IFS= read -r -d '' f; do
  for side in old new; do
    bin=${!side}
    timeout 300 "$bin/kit_dump" "$f" "$work/$side.dxf" >"$work/$side.out" 2>"$work/$side.err"
    echo "exit $?" >>"$work/$side.out"
    [[ -f $work/$side.dxf ]] || : >"$work/$side.dxf"
  done
  if cmp -s "$work/old.out" "$work/new.out" && cmp -s "$work/old.dxf" "$work/new.dxf"; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "DIFFERS: $f"
  fi
  rm -f "$work"/old.* "$work"/new.*
done < <(find "$@" -type f \( -iname '*.dwg' -o -iname '*.dxf' \) -print0 | sort -z)
echo "$same same, $differ differ"
[[ $differ == 0 ]]
