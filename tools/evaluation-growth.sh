#!/usr/bin/env bash
# How policy evaluation grows from 10,000 to 50,000 hosts at each policy count, for one build or several side
# by side. A shared machine's speed drifts over minutes, so each growth comes from a pair of runs: both sizes
# back to back in one process, in a fresh random order of builds and policy counts each round. Each figure is
# the median over the rounds, the growth the median of the pairs' ratios.
#
#   tools/evaluation-growth.sh [build-dir ...]     (default build/release; each configured with
#                                                   -DVANTREL_BUILD_BENCHMARKS=ON and built)
# Knobs (environment): ROUNDS (7), CPU the core every run is pinned to (1), FROM and TO the two host counts
# (10000 and 50000; any two of the benchmark's sizes, such as 100000 and 200000, where both outgrow the cache).
set -euo pipefail
cd "$(dirname "$0")/.."

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build/release)
rounds=${ROUNDS:-7}
cpu=${CPU:-1}
from=${FROM:-10000}
to=${TO:-50000}
# The benchmark runs its sizes in ascending order, whichever way round they were given.
[ "$from" -le "$to" ] || read -r from to <<<"$to $from"
cases=()
for i in "${!builds[@]}"; do
    bench=${builds[$i]}/core/bench/policy_evaluation_bench
    [ -x "$bench" ] || { echo "no $bench: configure with -DVANTREL_BUILD_BENCHMARKS=ON and build it" >&2; exit 1; }
    for policies in 10 100 1000; do cases+=("$i $policies"); done
done

pairs=$(mktemp)
trap 'rm -f "$pairs"' EXIT
for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    printf '%s\n' "${cases[@]}" | shuf | while read -r i policies; do
        # CSV columns: name, iterations, real_time (ms), ...; the smaller case runs first.
        ms=$(taskset -c "$cpu" "${builds[$i]}/core/bench/policy_evaluation_bench" --benchmark_format=csv \
            --benchmark_filter="^BM_ComputeBlockedHosts/hosts:($from|$to)/policies:$policies\$" 2>/dev/null |
            awk -F, '$1 ~ /BM_/ { printf "%s ", $3 }')
        [ "$(wc -w <<<"$ms")" -eq 2 ] || { echo "the benchmark has no case of $from or $to hosts" >&2; exit 1; }
        echo "$i $policies $ms" >>"$pairs"
    done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median of the awk expression $3 over the pairs of build $1 at policy count $2.
column() { awk -v i="$1" -v p="$2" "\$1 == i && \$2 == p { print $3 }" "$pairs" | median; }
for i in "${!builds[@]}"; do
    echo "${builds[$i]}"
    for policies in 10 100 1000; do
        awk -v p="$policies" -v a="$(column "$i" "$policies" '$3')" -v b="$(column "$i" "$policies" '$4')" \
            -v g="$(column "$i" "$policies" '$4 / $3')" -v from="$from" -v to="$to" \
            'BEGIN { printf "  policies=%-5s %gk=%.2fms %gk=%.2fms growth=%.2fx\n", p, from / 1000, a, to / 1000, b, g }'
    done
done
