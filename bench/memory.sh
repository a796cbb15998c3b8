#!/bin/bash
# Peak resident memory of whole commands against the bound every command is
# held to (64 MiB + 2x the file, docs/robustness.md), on decks made with
# deckfilter-fixture: 3, 3000 and 5300 slides in a compound file, and 30 000
# slide directory entries naming one slide. One line per deck and command:
# the peak (from /usr/bin/time -v), the bound, the time and the exit status.
# Minutes long (the large decks' PDFs and PNGs), so not part of `make bench`.
#
#   bench/memory.sh [BUILD_DIR] [--quick]
#   (--quick leaves out the 5300-slide deck and the per-slide PNG files)
set -euo pipefail
build=${1:-build}
quick=${2:-}
bin=$(cd "$build/bin" && pwd)
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/deckfilter-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
fixture="$bin/deckfilter-fixture"
cli="$bin/deckfilter"

"$fixture" make-large --compound --slides 3 "$work/slides-3.ppt"
"$fixture" make-large --compound --slides 3000 "$work/slides-3000.ppt"
decks=(slides-3 slides-3000)
if [ "$quick" != --quick ]; then
  "$fixture" make-large --compound --slides 5300 "$work/slides-5300.ppt"
  decks+=(slides-5300)
fi
"$fixture" make-large --slides 1 --objects 5 --listings 30000 "$work/entries-30000.ppt"
decks+=(entries-30000)

commands=("text" "text --json" "info" "render --to svg" "render --to pdf" "render --to pdfa"
  "render --to html")
[ "$quick" != --quick ] && commands+=("render --to png")

printf '%-14s %-18s %10s %10s %9s %s\n' deck command "peak MiB" "bound MiB" seconds status
for deck in "${decks[@]}"; do
  file="$work/$deck.ppt"
  bound=$(awk -v size="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", 64 + 2 * size / 1048576 }')
  for c in "${commands[@]}"; do
    rm -rf "$work/out" && mkdir "$work/out"
    read -r -a args <<<"$c"
    [ "${args[0]}" = render ] && args+=(-o "$work/out/")
    status=0
    /usr/bin/time -v -o "$work/time.txt" "$cli" "${args[@]}" "$file" >/dev/null 2>&1 || status=$?
    peak=$(awk '/Maximum resident set size/ { printf "%.1f", $6 / 1024 }' "$work/time.txt")
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$work/time.txt")
    over=$(awk -v p="$peak" -v b="$bound" 'BEGIN { print (p > b) ? "  over the bound" : "" }')
    printf '%-14s %-18s %10s %10s %9s %s%s\n' "$deck" "$c" "$peak" "$bound" "$seconds" "$status" "$over"
  done
done
