#!/bin/bash
# Speed-up of `deckfilter batch` with the number of worker processes: makes
# a corpus of synthetic decks (1000 by default) with deckfilter-fixture,
# converts it at each -j of JOBS in every one of ROUNDS rounds (so that a
# change in the machine's load meets every -j alike), and prints for each
# the median wall time, its speed-up over -j 1 and that speed-up per
# worker. The machine is shared: look at the load it prints.
#
# BUILD_DIR may name several builds, separated by commas: each round then
# runs every build at every -j in turn (in the reverse order every other
# round, so that neither always runs first after the outputs of the last
# are deleted), so that two versions meet the same load, and each build's
# -j gets its median ratio to the first build's.
#
# With ALONE=1, each -j above 1 also runs as that many independent
# `batch -j 1` processes over disjoint shares of the corpus (hard links),
# started together: the machine's own ceiling for the work without any
# coordination. Its row ("alone") gives the batch's time over that one's.
#
#   [ALONE=1] bench/batch_scaling.sh [BUILD_DIR[,BUILD_DIR...]] [DECKS] [KINDS] [ROUNDS] [JOBS]
#   e.g. bench/batch_scaling.sh build-bench 1000 "text pdf" 3 "1 2 4 8 15"
set -euo pipefail
builds=${1:-build-bench}
count=${2:-1000}
kinds=${3:-text}
rounds=${4:-3}
cores=$(nproc)
jobs_list=${5:-"1 2 4 8 $cores"}
alone=${ALONE:-0}
IFS=, read -r -a build_list <<< "$builds"
bins=()
for build in "${build_list[@]}"; do bins+=("$(cd "$build/bin" && pwd)"); done
work=$(mktemp -d "${TMPDIR:-/tmp}/deckfilter-scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Decks of 4 to 40 slides of 10 to 80 objects, in ten directories.
for ((i = 0; i < count; i++)); do
  dir="$work/corpus/part$((i % 10))"
  mkdir -p "$dir"
  "${bins[0]}/deckfilter-fixture" make-large --slides $((4 + i % 37)) --objects $((10 + i % 71)) \
    --text-every 5 "$dir/deck$i.ppt"
done
echo "corpus: $count decks, $(du -sh "$work/corpus" | cut -f1), $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# The corpus in N disjoint shares, each across all the directories.
shares() {
  local n=$1 i
  [ -d "$work/shares-$n" ] && return
  for ((i = 0; i < count; i++)); do
    local share="$work/shares-$n/share$(((i / 10) % n))/part$((i % 10))"
    mkdir -p "$share"
    ln "$work/corpus/part$((i % 10))/deck$i.ppt" "$share/"
  done
}
if [ "$alone" = 1 ]; then
  for jobs in $jobs_list; do [ "$jobs" -gt 1 ] && shares "$jobs"; done
fi

# Seconds of a run of each share by its own `batch -j 1`, all at once.
run_alone() {
  local bin=$1 kind=$2 jobs=$3 out=$4 k start end
  start=$(date +%s.%N)
  for ((k = 0; k < jobs; k++)); do
    "$bin/deckfilter" batch "$work/shares-$jobs/share$k" -o "$out/$k" --to "$kind" -j 1 \
      2>/dev/null &
  done
  wait || true
  end=$(date +%s.%N)
  ok=$(cat "$out"/*/report.jsonl 2>/dev/null | grep -c '"status":"ok"' || true)
  [ "$ok" = "$count" ] || echo "$kind alone -j $jobs: $ok of $count ok" >&2
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for kind in $kinds; do
  for ((round = 0; round < rounds; round++)); do
    order=("${!bins[@]}")
    if ((round % 2)); then
      order=()
      for ((b = ${#bins[@]} - 1; b >= 0; b--)); do order+=("$b"); done
    fi
    for jobs in $jobs_list; do
      for b in "${order[@]}"; do
        bin=${bins[$b]}
        out="$work/out-$kind-$jobs-$b"
        start=$(date +%s.%N)
        status=0
        "$bin/deckfilter" batch "$work/corpus" -o "$out" --to "$kind" -j "$jobs" 2>/dev/null || status=$?
        end=$(date +%s.%N)
        if [ ! -f "$out/report.jsonl" ]; then
          echo "$kind -j $jobs: no report (exit $status): is $bin/deckfilter built?" >&2
          exit 1
        fi
        ok=$(grep -c '"status":"ok"' "$out/report.jsonl" || true)
        [ "$ok" = "$count" ] || echo "$kind -j $jobs: $ok of $count ok (exit $status)" >&2
        echo "$end - $start" | bc -l > "$work/last-$b"
        cat "$work/last-$b" >> "$work/times-$kind-$jobs-$b"
        rm -rf "$out"
        if [ "$alone" = 1 ] && [ "$jobs" -gt 1 ]; then
          run_alone "$bin" "$kind" "$jobs" "$out" >> "$work/alone-$kind-$jobs-$b"
          rm -rf "$out"
          echo "$(cat "$work/last-$b") / $(tail -1 "$work/alone-$kind-$jobs-$b")" | bc -l \
            >> "$work/over-alone-$kind-$jobs-$b"
        fi
      done
      # The ratio of each build to the first within this round.
      for b in "${!bins[@]}"; do
        echo "$(cat "$work/last-$b") / $(cat "$work/last-0")" | bc -l >> "$work/ratios-$kind-$jobs-$b"
      done
    done
  done
  for b in "${!bins[@]}"; do
    [ "${#bins[@]}" -gt 1 ] && echo "${build_list[$b]}:"
    base=""
    for jobs in $jobs_list; do
      seconds=$(median < "$work/times-$kind-$jobs-$b")
      [ -z "$base" ] && base=$seconds
      speedup=$(echo "$base / $seconds" | bc -l)
      ratio=""
      [ "$b" -gt 0 ] && ratio=$(printf '  time / first build %4.2f' "$(median < "$work/ratios-$kind-$jobs-$b")")
      printf '%-5s -j %-3s %8.3f s  %7.0f files/s  speed-up %5.2f  per worker %4.2f%s\n' \
        "$kind" "$jobs" "$seconds" "$(echo "$count / $seconds" | bc -l)" "$speedup" \
        "$(echo "$speedup / $jobs" | bc -l)" "$ratio"
      if [ -f "$work/alone-$kind-$jobs-$b" ]; then
        seconds=$(median < "$work/alone-$kind-$jobs-$b")
        speedup=$(echo "$base / $seconds" | bc -l)
        printf '%-5s -j %-3s %8.3f s  %7.0f files/s  speed-up %5.2f  per worker %4.2f  alone; batch / alone %4.2f\n' \
          "$kind" "$jobs" "$seconds" "$(echo "$count / $seconds" | bc -l)" "$speedup" \
          "$(echo "$speedup / $jobs" | bc -l)" "$(median < "$work/over-alone-$kind-$jobs-$b")"
      fi
    done
  done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
