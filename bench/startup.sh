#!/usr/bin/env bash
# Start-up cost of pass-by-value: the project's default build against a dynamically linked
# build of the same source and against two floors, a static C program making the same two
# writes, linked once plainly and once as the default build is (a static PIE). Prints
# instructions (callgrind), wall time per run and peak resident memory.
# Needs valgrind, GNU time and file; uses hyperfine for the wall time when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7  # wall time: each round times every program; the table gives medians over rounds
runs=300  # runs of each program in one round

for tool in valgrind /usr/bin/time file; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is needed" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A build of its own with the default options, whatever an earlier build has cached.
cmake -S . -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DPASS_BY_VALUE_BENCHMARK=ON >"$scratch/configure.log" ||
    { cat "$scratch/configure.log" >&2; exit 1; }
cmake --build "$scratch/build" >"$scratch/build.log" || { cat "$scratch/build.log" >&2; exit 1; }

names=(floor floor-pie default dynamic)
built=$scratch/build
programs=("$built/bench/floor" "$built/bench/floor-pie" "$built/pass-by-value"
    "$built/bench/pass-by-value-dynamic")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p'
}

peak_kib() {
    for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$1" 2>&1 >/dev/null; done | median
}

if command -v hyperfine >/dev/null; then timer=hyperfine; else timer=loop; fi

# Prints each program's wall time per run in microseconds, one a line, for one round.
wall_round() {
    if [[ $timer == hyperfine ]]; then
        hyperfine -N --style none --warmup 20 --runs "$runs" \
            --export-csv "$scratch/round.csv" "${programs[@]}" >/dev/null 2>"$scratch/warnings" ||
            { cat "$scratch/warnings" >&2; exit 1; }
        awk -F, 'NR > 1 { print $4 * 1e6 }' "$scratch/round.csv"
    else
        local program
        for program in "${programs[@]}"; do
            TIMEFORMAT=%R
            { time for ((i = 0; i < runs; i++)); do "$program" >/dev/null; done; } 2>&1 |
                awk -v runs="$runs" '{ print $1 * 1e6 / runs }'
        done
    fi
}

for ((round = 0; round < rounds; round++)); do wall_round; done >"$scratch/wall"

printf '%-9s %13s %7s   %11s %7s   %13s %7s\n' \
    program instructions ratio "wall (us)" ratio "peak (KiB)" ratio
for i in "${!names[@]}"; do
    insns[i]=$(instructions "${programs[i]}")
    # The wall file has a line a program a round; the floor's line starts each round, and
    # a program's wall ratio pairs it with the floor of the same round.
    wall[i]=$(awk -v i="$i" -v n="${#programs[@]}" '(NR - 1) % n == i' "$scratch/wall" | median)
    wall_ratio[i]=$(awk -v i="$i" -v n="${#programs[@]}" '{ t[NR - 1] = $1 }
        END { for (r = 0; r * n < NR; r++) print t[r * n + i] / t[r * n] }' "$scratch/wall" | median)
    peak[i]=$(peak_kib "${programs[i]}")
    awk -v name="${names[i]}" -v insns="${insns[i]}" -v wall="${wall[i]}" -v peak="${peak[i]}" \
        -v insns0="${insns[0]}" -v wall_ratio="${wall_ratio[i]}" -v peak0="${peak[0]}" 'BEGIN {
            printf "%-9s %13d %7.3f   %11.1f %7.3f   %13d %7.3f\n",
                name, insns, insns / insns0, wall, wall_ratio, peak, peak / peak0 }'
done
echo "(wall time: medians of $rounds rounds, $runs runs ($timer) of each program a round)"
echo
for i in "${!names[@]}"; do
    printf '%-9s %s\n' "${names[i]}" "$(file -b "${programs[i]}" | sed 's/, BuildID[^,]*//')"
done
