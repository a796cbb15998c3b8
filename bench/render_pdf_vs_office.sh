#!/bin/bash
# Time and peak memory of every output kind of deckfilter (`text`, and
# `render --to svg|png|pdf|html`) on a sample and on a large synthetic deck
# (the fixture writer's standard slides, 3000 by default), against
# LibreOffice's PDF conversion of the same file (`soffice --headless
# --convert-to pdf`) in the same run when soffice is installed, else against
# the figures measured for it on the project's machine (the sample: 1.35 s,
# 211 MiB; 3000 slides: 53 s, 678 MiB, its time taken in proportion for
# other lengths). The goals: PDF in at most 1/20 of the time and 1/10 of the
# memory, PNG at least 5 times as fast.
#
#   bench/render_pdf_vs_office.sh [BUILD_DIR] [SAMPLE] [RUNS] [COPIES]
#
# COPIES is how many times the large deck repeats the standard three slides
# (0 leaves the large deck out).
set -euo pipefail
build=${1:-build}
sample=${2:-tests/samples/PowerPoint_4.ppt}
runs=${3:-20}
copies=${4:-1000}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/deckfilter-office.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median wall seconds and peak resident KiB of a command over $runs runs
# (each into a fresh output directory).
measure() {
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>&1
    cat "$work/one"
  done | sort -n | awk '{t[NR] = $1; m = ($2 > m ? $2 : m)} END {print t[int((NR + 1) / 2)], m}'
}

# One deck: the office suite's PDF, then each of our kinds against it.
compare() {
  local deck=$1 quoted_s=$2 quoted_kib=$3 deck_runs=$4 office_s office_kib source slides
  slides=$("$bin/deckfilter" info "$deck" | awk '/^slides:/ {print $2}')
  if command -v soffice >/dev/null; then
    read -r office_s office_kib < <(runs=$(((deck_runs + 5) / 6)) measure soffice --headless \
      --convert-to pdf --outdir "$work/out" "$deck")
    source="measured"
  else
    office_s=$quoted_s office_kib=$quoted_kib source="quoted"
  fi
  printf '%s (%s slides)\n' "$deck" "$slides"
  printf '  %-12s %9s %9s %18s %10s\n' kind seconds MiB "time vs office" "memory"
  awk -v s="$office_s" -v k="$office_kib" -v src="$source" 'BEGIN {
    printf "  %-12s %9.3f %9.1f %18s %10s  (%s)\n", "office PDF", s, k / 1024, "1", "1", src }'
  local kind ours_s ours_kib
  for kind in text svg png pdf html; do
    if [ "$kind" = text ]; then
      read -r ours_s ours_kib < <(runs=$deck_runs measure "$bin/deckfilter" text "$deck")
    else
      read -r ours_s ours_kib < <(runs=$deck_runs measure "$bin/deckfilter" render "$deck" \
        -o "$work/out" --to "$kind")
    fi
    awk -v kind="$kind" -v a="$ours_s" -v b="$ours_kib" -v c="$office_s" -v d="$office_kib" 'BEGIN {
      printf "  %-12s %9.3f %9.1f %17.1fx %9.1fx\n", kind, a, b / 1024,
        c / (a > 0 ? a : 0.001), d / b }'
  done
}

compare "$sample" 1.35 $((211 * 1024)) "$runs"
if [ "$copies" -gt 0 ]; then
  "$bin/deckfilter-fixture" make-standard --copies "$copies" "$work/large.ppt"
  compare "$work/large.ppt" "$(awk -v n="$copies" 'BEGIN {print 53 * n / 1000}')" \
    $((678 * 1024)) 3
fi
echo "goals: PDF at least 20x faster in 1/10 of the memory; PNG at least 5x faster"
