#!/usr/bin/env bash
# How policy evaluation grows from 10,000 to 50,000 hosts at each policy count, for one build or several side
# by side. A shared machine's speed drifts over minutes, so each case runs alone, every case of every build in
# a fresh random order each round, and each figure is the median over the rounds.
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
    for policies in 10 100 1000; do
        for hosts in 10000 50000; do cases+=("$i $hosts $policies"); done
    done
done

times=$(mktemp)
trap 'rm -f "$times"' EXIT
for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    printf '%s\n' "${cases[@]}" | shuf | while read -r i hosts policies; do
        # CSV columns: name, iterations, real_time (ms), ...
        ms=$(taskset -c "$cpu" "${builds[$i]}/core/bench/policy_evaluation_bench" --benchmark_format=csv \
            --benchmark_filter="^BM_ComputeBlockedHosts/hosts:$hosts/policies:$policies\$" 2>/dev/null |
            awk -F, '$1 ~ /BM_/ { print $3 }')
        echo "$i $hosts $policies $ms" >>"$times"
    done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for i in "${!builds[@]}"; do
    echo "${builds[$i]}"
    for policies in 10 100 1000; do
        small=$(awk -v i="$i" -v p="$policies" '$1 == i && $2 == 10000 && $3 == p { print $4 }' "$times" | median)
        large=$(awk -v i="$i" -v p="$policies" '$1 == i && $2 == 50000 && $3 == p { print $4 }' "$times" | median)
        awk -v p="$policies" -v a="$small" -v b="$large" \
            'BEGIN { printf "  policies=%-5s 10k=%.2fms 50k=%.2fms growth=%.2fx\n", p, a, b, b / a }'
    done
done
