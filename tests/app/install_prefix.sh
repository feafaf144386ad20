#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install`, as the README says, and
# converts a sample drawing with the installed program, run from outside the build tree: the
# program must find its data file, fallback font and help page under <prefix>/share/rvx.
set -uo pipefail
builddir=$1 checker=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$builddir" --prefix "$work/prefix" > "$work/install.log" 2>&1 || fail "$(cat "$work/install.log")"
for f in bin/rvx lib/rvx/rvx_ui.so share/rvx/vexinit.dat share/rvx/fonts/rvxfallback.shx share/rvx/help.html; do
  [[ -f $work/prefix/$f ]] || fail "$f was not installed"
done
[[ -x $work/prefix/bin/rvx ]] || fail "bin/rvx is not executable"

# A drawing with text in a shape font no machine has: drawn only with the installed fallback font.
sample=$work/sample.dxf
printf '%s\n' 0 SECTION 2 TABLES 0 TABLE 2 STYLE 70 1 0 STYLE 2 ODD 70 0 40 0 41 1 50 0 71 0 42 2.5 \
  3 nosuch.shx 4 '' 0 ENDTAB 0 ENDSEC 0 SECTION 2 ENTITIES 0 TEXT 8 0 10 0 20 0 30 0 40 10 1 ABC 7 ODD \
  0 LINE 8 0 10 0 20 -5 30 0 11 40 21 -5 31 0 0 ENDSEC 0 EOF > "$sample"
cd "$work"
env -i HOME="$work" TMPDIR="$work" XDG_RUNTIME_DIR="$work" PATH=/usr/bin:/bin RVX_REGISTRY="$work/registry.ini" \
  "$work/prefix/bin/rvx" /InFile "$sample" /OutFile "$work/out/sample.png" /Hide > "$work/stdout" 2> "$work/stderr"
status=$?
[[ $status -eq 0 ]] || fail "the installed program ended with $status: $(cat "$work/stderr")"
images=$(ls "$work/out")
[[ -n $images ]] || fail "no image written"
python3 "$checker" "$work"/out/*.png || fail "an image is not a sound PNG of a drawing"
grep -q "Lost vexinit.dat" "$work/stderr" && fail "the data file was not found"
grep -q "nosuch.shx -> the fallback stroke font" "$work/stderr" || fail "the fallback font was not found: $(cat "$work/stderr")"

# The installed program finds its window face in <prefix>/lib/rvx: at a terminal (util-linux's
# script gives one) with a display that cannot be reached, the box that ends the run is tried
# through the module, and Qt's own words about the display show that it was loaded and ran.
if [[ -x /usr/bin/script ]]; then
  env -i HOME="$work" TMPDIR="$work" XDG_RUNTIME_DIR="$work" PATH=/usr/bin:/bin RVX_REGISTRY="$work/registry.ini" \
    DISPLAY=:9999 QT_QPA_PLATFORM=xcb /usr/bin/script -qec \
    "'$work/prefix/bin/rvx' /InFile '$sample' /OutFile '$work/out2/sample.png'" /dev/null > "$work/box" 2>&1
  status=$?
  [[ $status -eq 0 ]] || fail "the installed program at a terminal ended with $status: $(cat "$work/box")"
  grep -q ":9999" "$work/box" || fail "the box was not tried through the window face: $(cat "$work/box")"
fi
echo "install into a prefix: 1 passed, 0 failed"
