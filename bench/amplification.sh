#!/bin/bash
# The worst cases of output and work amplification under the filter's work
# bound (docs/robustness.md): files made with deckfilter-fixture that list one
# slide again and again or lead the text walk back to one record, some past
# the bound (they end as damaged documents) and some tuned to stay just
# inside it (they are drawn whole). For each: the input size, the exit
# status, the output bytes per input byte of `trace` and `render --to svg`,
# and the seconds per KB of `trace`, `text` and `render --to svg`.
#
#   bench/amplification.sh [BUILD_DIR] [--quick]
#   (--quick leaves out the files of a megabyte and more)
set -euo pipefail
build=${1:-build}
quick=${2:-}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/deckfilter-amplification.XXXXXX")
trap 'rm -rf "$work"' EXIT
fixture="$bin/deckfilter-fixture"
cli="$bin/deckfilter"

status_of() {
  local s=0
  "$@" >/dev/null 2>&1 || s=$?
  echo "$s"
}

# The most listings of one slide of OBJECTS shapes that still read to the
# end: the pass that costs most without passing the bound.
largest_inside() {
  local objects=$1 lo=1 hi=$2 mid
  while ((lo < hi)); do
    mid=$(((lo + hi + 1) / 2))
    "$fixture" make-large --slides 1 --objects "$objects" --listings "$mid" "$work/probe.ppt"
    if [ "$(status_of "$cli" trace "$work/probe.ppt" -o /dev/null)" = 0 ]; then
      lo=$mid
    else
      hi=$((mid - 1))
    fi
  done
  echo "$lo"
}

"$fixture" amp-repeated-slide "$work/amp-repeated-slide.ppt"
"$fixture" amp-text-walk "$work/amp-text-walk.ppt"
listings=$(largest_inside 500 2000)
"$fixture" make-large --slides 1 --objects 500 --listings "$listings" "$work/inside-500x$listings.ppt"
if [ "$quick" != --quick ]; then
  listings=$(largest_inside 32767 400)
  "$fixture" make-large --slides 1 --objects 32767 --listings "$listings" \
    "$work/inside-32767x$listings.ppt"
  "$fixture" make-large --slides 1 --objects 32767 --listings 30000 "$work/past-32767x30000.ppt"
fi

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-24s | %8s | %6s | %12s | %10s | %9s | %9s | %10s | %12s |\n' file KB status \
  "trace B/B" "trace s/KB" "text s/KB" "info s/KB" "svg s/KB" "svg B/B"
for f in "$work"/*.ppt; do
  [ "$(basename "$f")" = probe.ppt ] && continue
  size=$(stat -c %s "$f")
  kb=$(echo "$size / 1024" | bc -l)
  status=$(status_of "$cli" trace "$f" -o /dev/null)
  trace_bytes=$("$cli" trace "$f" 2>/dev/null | wc -c || true)
  trace_s=$(seconds "$cli" trace "$f" -o /dev/null)
  text_s=$(seconds "$cli" text "$f")
  info_s=$(seconds "$cli" info "$f")
  rm -rf "$work/svg"
  svg_s=$(seconds "$cli" render --to svg -o "$work/svg" "$f")
  svg_bytes=$(du -sb "$work/svg" 2>/dev/null | cut -f1 || echo 0)
  rm -rf "$work/svg"
  printf '| %-24s | %8.1f | %6s | %12.0f | %10.4f | %9.4f | %9.4f | %10.4f | %12.0f |\n' \
    "$(basename "$f" .ppt)" "$kb" "$status" "$(echo "$trace_bytes / $size" | bc -l)" \
    "$(echo "$trace_s / $kb" | bc -l)" "$(echo "$text_s / $kb" | bc -l)" \
    "$(echo "$info_s / $kb" | bc -l)" "$(echo "$svg_s / $kb" | bc -l)" \
    "$(echo "$svg_bytes / $size" | bc -l)"
done
