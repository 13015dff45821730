#!/usr/bin/env bash
# How policy evaluation grows from 10,000 to 50,000 hosts at each policy count, for one build or several side
# by side. A shared machine's speed drifts over minutes, so each growth comes from a pair of runs: both sizes
# back to back in one process, in a fresh random order of builds and policy counts each round. Each figure is
# the median over the rounds, the growth the median of the pairs' ratios.
#
#   tools/evaluation-growth.sh [build-dir ...]     (default build/release; each configured with
#                                                   -DVANTREL_BUILD_BENCHMARKS=ON and built)
# Knobs (environment): ROUNDS (7), CPU the core every run is pinned to (1).
set -euo pipefail
cd "$(dirname "$0")/.."

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build/release)
rounds=${ROUNDS:-7}
cpu=${CPU:-1}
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
        # CSV columns: name, iterations, real_time (ms), ...; the 10,000-host case runs first.
        ms=$(taskset -c "$cpu" "${builds[$i]}/core/bench/policy_evaluation_bench" --benchmark_format=csv \
            --benchmark_filter="^BM_ComputeBlockedHosts/hosts:(10000|50000)/policies:$policies\$" 2>/dev/null |
            awk -F, '$1 ~ /BM_/ { printf "%s ", $3 }')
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
            -v g="$(column "$i" "$policies" '$4 / $3')" \
            'BEGIN { printf "  policies=%-5s 10k=%.2fms 50k=%.2fms growth=%.2fx\n", p, a, b, g }'
    done
done
