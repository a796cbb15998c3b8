#!/usr/bin/env bash
# Reading never loads the drawing: text, info and trace run without cairo,
# pango, libpng, libwmf or GraphicsMagick in the process (as the dynamic
# linker reports every object it loads), the host library does not need
# them, and render and thumbnail still draw through the drawing module,
# whose absence is said in one line.
#   lazy_drawing_test.sh commands|module DECKFILTER LIB_DIR SAMPLES_DIR WORK_DIR
# commands: the reading commands' processes; module: the host library, the
# drawing commands, and a tree without the module.
set -euo pipefail
part=$1 deckfilter=$2 lib=$3 samples=$4 work=$5
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
deck="$samples/PowerPoint_4.ppt"
drawing='libcairo|libpango|libpng|libwmf|libGraphicsMagick|libdeckfilter_draw|libdeckfilter_magick'

# The objects the dynamic linker loaded while the command ran (its own
# dependencies, the filter and the modules dlopen'ed later).
loaded() {
  local name=$1
  shift
  rm -f "$work/$name".ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$name.ld" "$@"
  cat "$work/$name".ld.* | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u >"$work/$name.loaded"
}

commands() {
  local run=0 command
  for command in "text" "info" "info --json" "trace"; do
    run=$((run + 1))
    # shellcheck disable=SC2086
    loaded "read$run" "$deckfilter" $command "$deck" >"$work/read$run.out"
    [ -s "$work/read$run.out" ] || fail "$command printed nothing"
    grep -q 'libdeckfilter\.so' "$work/read$run.loaded" ||
      fail "$command: the dynamic linker's report does not name the filter (LD_DEBUG ignored?)"
    if grep -E "$drawing" "$work/read$run.loaded"; then
      fail "$command loaded drawing libraries"
    fi
  done
}

module() {
  # The host library needs none of them, directly or through its own needs.
  if readelf -d "$lib/libdeckfilter-host.so" | grep NEEDED | grep -E "$drawing"; then
    fail "libdeckfilter-host.so needs a drawing library"
  fi
  if ldd "$lib/libdeckfilter-host.so" | grep -E "$drawing"; then
    fail "libdeckfilter-host.so pulls in a drawing library"
  fi

  # Drawing loads the module, and draws.
  loaded render "$deckfilter" render "$deck" -o "$work/png" --to png --dpi 24
  [ "$(head -c 4 "$work/png/PowerPoint_4-1.png" | tail -c 3)" = PNG ] || fail "render wrote no PNG"
  grep -q 'libdeckfilter_draw\.so' "$work/render.loaded" || fail "render did not load the module"
  grep -q 'libcairo' "$work/render.loaded" || fail "render drew without cairo?"
  "$deckfilter" thumbnail "$deck" -o "$work/thumbnail.png"
  [ "$(head -c 4 "$work/thumbnail.png" | tail -c 3)" = PNG ] || fail "thumbnail wrote no PNG"

  # A tree without the module: reading works, drawing fails with status 4
  # and says what is missing; another module in its place is refused; the
  # module DECKFILTER_DRAW_MODULE names draws.
  # (The compound-file module, which reading the sample needs, is there.)
  mkdir -p "$work/tree/bin" "$work/tree/lib/deckfilter"
  cp "$deckfilter" "$work/tree/bin/deckfilter"
  cp -L "$lib/libdeckfilter-host.so.0" "$lib/libdeckfilter.so.0" "$work/tree/lib/"
  cp "$lib/deckfilter/libdeckfilter_compound.so" "$work/tree/lib/deckfilter/"
  bare() { LD_LIBRARY_PATH="$work/tree/lib" "$work/tree/bin/deckfilter" "$@"; }
  "$deckfilter" text "$deck" >"$work/text.txt"
  bare text "$deck" >"$work/bare.txt" || fail "text needs the module"
  cmp -s "$work/bare.txt" "$work/text.txt" || fail "text without the module differs"
  local command status
  for command in "render $deck -o $work/bare-png" "thumbnail $deck -o $work/bare.png"; do
    status=0
    # shellcheck disable=SC2086
    bare $command 2>"$work/bare.err" || status=$?
    [ "$status" = 4 ] || fail "$command without the module answered $status, not 4"
    grep -q 'drawing module.*libdeckfilter_draw\.so.*cannot be loaded' "$work/bare.err" ||
      fail "$command without the module said: $(cat "$work/bare.err")"
  done
  status=0
  DECKFILTER_DRAW_MODULE="$lib/deckfilter/libdeckfilter_magick.so" \
    bare render "$deck" -o "$work/magick-png" 2>"$work/magick.err" || status=$?
  [ "$status" = 4 ] && grep -q 'answers no table of version' "$work/magick.err" ||
    fail "another module as the drawing one: status $status, $(cat "$work/magick.err")"
  DECKFILTER_DRAW_MODULE="$lib/deckfilter/libdeckfilter_draw.so" \
    bare render "$deck" -o "$work/env-png" --to png --dpi 24 --slides 1
  [ -f "$work/env-png/PowerPoint_4-1.png" ] || fail "DECKFILTER_DRAW_MODULE's module did not draw"
}

case $part in
  commands) commands ;;
  module) module ;;
  *) fail "no part $part" ;;
esac
echo "PASS"
