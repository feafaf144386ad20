#!/usr/bin/env bash
# Runs the "Large archives" recipe of the README as a user would copy it, over a small archive
# of sample drawings (two of one name in different folders), with the program first on the PATH.
# Checks: exit status 0, exactly one PNG per drawing at the promised name (no layout suffixes),
# each a sound PNG with a drawing on it; then a damaged drawing makes the recipe fail and name it.
set -uo pipefail
readme=$1 bindir=$2 samples=$3 checker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

recipe=$(awk '/<!-- The block below is run by the tests/ {mark=1; next}
              mark && /^```sh$/ {inside=1; next}
              inside && /^```$/ {exit}
              inside {print}' "$readme")
[[ -n $recipe ]] || fail "no recipe found in $readme"
printf '%s\n' "$recipe" > "$work/recipe.sh"

mkdir -p "$work/in/north" "$work/in/south"
cp "$samples/plan_r12.dxf" "$work/in/north/plan.dxf"
cp "$samples/curves_r2000.dxf" "$work/in/south/plan.dxf"
cp "$samples/layouts_r2000.dxf" "$work/in/layouts.dxf"

run() {  # the recipe in a clean shell: only IN, OUT and the PATH given
  env -i HOME="$work" TMPDIR="$work" PATH="$bindir:/usr/bin:/bin" IN="$work/in" OUT="$1" \
    sh "$work/recipe.sh" > "$work/stdout" 2> "$work/stderr"
}

run "$work/out"
status=$?
[[ $status -eq 0 ]] || fail "the recipe ended with $status: $(cat "$work/stderr")"
[[ ! -s $work/stdout ]] || fail "the recipe wrote to standard output: $(cat "$work/stdout")"
expected=$(printf '%s\n' layouts.png north/plan.png south/plan.png)
got=$(cd "$work/out" && find . -type f -name '*.png' | sed 's|^\./||' | sort)
[[ $got == "$expected" ]] || fail "images written: $got"
python3 "$checker" "$work/out/layouts.png" "$work/out/north/plan.png" "$work/out/south/plan.png" ||
  fail "an image is not a sound PNG of a drawing"
cmp -s "$work/out/north/plan.png" "$work/out/south/plan.png" && fail "the two plans gave one image"

# A damaged drawing: the recipe's own exit status says so, and standard error names it.
printf '0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n' > "$work/in/south/broken.dxf"
run "$work/out2"
status=$?
[[ $status -eq 123 ]] || fail "with a damaged drawing the recipe ended with $status"
grep -q "^failed (1): $work/in/south/broken.dxf\$" "$work/stderr" || fail "the damaged drawing is not named: $(cat "$work/stderr")"
[[ -f $work/out2/north/plan.png ]] || fail "the other drawings were not converted"
echo "the README's recipe: 1 passed, 0 failed"
