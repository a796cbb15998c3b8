#!/bin/bash
# Time and peak memory of `deckfilter render --to pdf` on a sample, against
# LibreOffice's conversion of the same file (`soffice --headless --convert-to
# pdf`) when soffice is installed, else against the figures measured for it
# on the project's machine (1.35 s, 211 MiB). The goal: at most 1/20 of the
# time and 1/10 of the memory.
#
#   bench/render_pdf_vs_office.sh [BUILD_DIR] [SAMPLE] [RUNS]
set -euo pipefail
build=${1:-build}
sample=${2:-tests/samples/PowerPoint_4.ppt}
runs=${3:-20}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/deckfilter-office.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median wall seconds and peak resident KiB of a command over $runs runs.
measure() {
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>&1
    cat "$work/one"
  done | sort -n | awk '{t[NR] = $1; m = ($2 > m ? $2 : m)} END {print t[int((NR + 1) / 2)], m}'
}

read -r ours_s ours_kib < <(measure "$bin/deckfilter" render "$sample" -o "$work/ours" --to pdf)
if command -v soffice >/dev/null; then
  read -r office_s office_kib < <(runs=3 measure soffice --headless --convert-to pdf --outdir "$work/office" "$sample")
  source="measured"
else
  office_s=1.35 office_kib=$((211 * 1024)) source="quoted"
fi
awk -v a="$ours_s" -v b="$ours_kib" -v c="$office_s" -v d="$office_kib" -v s="$source" -v f="$sample" 'BEGIN {
  printf "%s to PDF\n", f
  printf "  deckfilter:  %.3f s  %.1f MiB\n", a, b / 1024
  printf "  LibreOffice: %.3f s  %.1f MiB (%s)\n", c, d / 1024, s
  printf "  ratio:       1/%.0f of the time, 1/%.1f of the memory (goal 1/20 and 1/10)\n", c / (a > 0 ? a : 0.001), d / b
}'
