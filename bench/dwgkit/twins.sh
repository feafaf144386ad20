#!/usr/bin/env bash
# twins.sh <rvx> [lines] [release...]: the cost of a drawing of a later release, which goes
# through the DWG kit, against its release-2000 twin, which the engine reads itself. Writes the
# same drawing of many LINEs (1,000,000 unless told) as DXF of release 2000 and of each later
# release named (R2018 unless told), converts each to PNG with the program, and prints the
# elapsed and processor time and the peak resident memory of each run, with the later
# releases' ratios to release 2000.
#
#   bench/dwgkit/twins.sh build-h/bin/rvx 1000000 R2004 R2018
set -euo pipefail
rvx=$(realpath "${1:?usage: twins.sh <rvx> [lines] [release...]}")
lines=${2:-1000000}
shift $(($# < 2 ? $# : 2))
releases=("${@:-R2018}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/rvx_twins_XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cfg" "$work/out"

# One conversion: "<elapsed s> <cpu s> <peak kB>".
measure() {
  local dxf=$1 png=$2
  XDG_CONFIG_HOME="$work/cfg" /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$rvx" /InFile "$dxf" /OutFile "$png" \
    >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  # The program names the image after its layout (lines_R2000_Model.png).
  compgen -G "${png%.png}*.png" >/dev/null || { echo "twins.sh: $dxf: no image written" >&2; exit 1; }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}

printf "%-7s %10s %10s %10s %8s %8s\n" release elapsed_s cpu_s peak_MB cpu_x peak_x
base_cpu= base_peak=
for rel in R2000 "${releases[@]}"; do
  [[ $rel == R2000 && -n $base_cpu ]] && continue
  /usr/bin/python3 "$here/../dxf_load/make_large_dxf.py" lines "$lines" "$work/lines_$rel.dxf" "$rel"
  read -r elapsed cpu peak < <(measure "$work/lines_$rel.dxf" "$work/out/lines_$rel.png")
  if [[ -z $base_cpu ]]; then base_cpu=$cpu base_peak=$peak; fi
  awk -v r="$rel" -v e="$elapsed" -v c="$cpu" -v p="$peak" -v bc="$base_cpu" -v bp="$base_peak" \
    'BEGIN { printf "%-7s %10.2f %10.2f %10.1f %8.2f %8.2f\n", r, e, c, p / 1024, (bc > 0 ? c / bc : 0), p / bp }'
  rm -f "$work/lines_$rel.dxf"
done
