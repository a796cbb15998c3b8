#!/bin/bash
# Speed-up of `deckfilter batch` with the number of threads: makes a corpus
# of synthetic decks (1000 by default) with deckfilter-fixture, converts it
# at -j 1, 2 and one per core, and prints the wall times and speed-ups.
#
#   bench/batch_scaling.sh [BUILD_DIR] [DECKS] [KINDS]
#   e.g. bench/batch_scaling.sh build-bench 1000 "text svg"
set -euo pipefail
build=${1:-build-bench}
count=${2:-1000}
kinds=${3:-text}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/deckfilter-scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Decks of 4 to 40 slides of 10 to 80 objects, in ten directories.
for ((i = 0; i < count; i++)); do
  dir="$work/corpus/part$((i % 10))"
  mkdir -p "$dir"
  "$bin/deckfilter-fixture" make-large --slides $((4 + i % 37)) --objects $((10 + i % 71)) \
    --text-every 5 "$dir/deck$i.ppt"
done
echo "corpus: $count decks, $(du -sh "$work/corpus" | cut -f1), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

cores=$(nproc)
for kind in $kinds; do
  base=""
  for jobs in 1 2 "$cores"; do
    out="$work/out-$kind-$jobs"
    start=$(date +%s.%N)
    status=0
    "$bin/deckfilter" batch "$work/corpus" -o "$out" --to "$kind" -j "$jobs" 2>/dev/null || status=$?
    end=$(date +%s.%N)
    lines=$(wc -l < "$out/report.jsonl")
    ok=$(grep -c '"status":"ok"' "$out/report.jsonl" || true)
    seconds=$(echo "$end - $start" | bc -l)
    [ -z "$base" ] && base=$seconds
    printf '%-5s -j %-3s %8.2f s  speed-up %5.2f  (%s report lines, %s ok, exit %s)\n' \
      "$kind" "$jobs" "$seconds" "$(echo "$base / $seconds" | bc -l)" "$lines" "$ok" "$status"
    rm -rf "$out"
  done
done
