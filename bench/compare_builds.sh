#!/usr/bin/env bash
# Polling cost of several builds of zr4620d-bench, measured in alternating turns: each round
# runs every build once (`--polling-only TICKS`), in an order that moves on by one each
# round, so that the drift of a shared machine's load falls on all of them alike. Each build
# after the first is compared with the first, round by round.
#
#   bench/compare_builds.sh [--x11] [--rounds N] [--ticks T] BENCH BENCH...
#
# --x11 runs every turn on one private Xvfb (QT_QPA_PLATFORM=xcb) instead of offscreen.
# Per build: the median CPU ms per poll over the rounds, the paints per poll, and beside the
# first build the share of a poll's cost that the first build saves, 1 - first / this, as
# the mean over the rounds with two standard errors (about a 95 % interval).
set -euo pipefail

rounds=8
ticks=160
x11=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --ticks) ticks=$2; shift 2 ;;
    --x11) x11=1; shift ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "compare_builds.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
if [[ $# -lt 2 ]]; then
    echo "usage: compare_builds.sh [--x11] [--rounds N] [--ticks T] BENCH BENCH..." >&2
    exit 2
fi
builds=("$@")
results=$(mktemp)
xvfbPid=
cleanup() {
    rm -f "$results"
    if [[ -n "$xvfbPid" ]]; then
        kill "$xvfbPid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

platform=offscreen
if [[ $x11 == 1 ]]; then
    displayFile=$(mktemp)
    # -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayFile" 2>/dev/null &
    xvfbPid=$!
    for _ in $(seq 100); do
        [[ -s "$displayFile" ]] && break
        sleep 0.1
    done
    [[ -s "$displayFile" ]] || { echo "compare_builds.sh: Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$(head -n1 "$displayFile")"
    export DISPLAY
    rm -f "$displayFile"
    platform=xcb
fi

n=${#builds[@]}
for ((round = 0; round < rounds; ++round)); do
    for ((k = 0; k < n; ++k)); do
        b=$(((k + round) % n))
        line=$(QT_QPA_PLATFORM=$platform "${builds[$b]}" --polling-only "$ticks" 2>/dev/null) || {
            echo "compare_builds.sh: ${builds[$b]} failed in round $round" >&2
            exit 1
        }
        # round, build, CPU ms per poll, paints per poll
        awk -v r="$round" -v b="$b" '{print r, b, $3, $4}' <<<"$line" >>"$results"
        echo "round $((round + 1))/$rounds: $(basename "${builds[$b]}") $line" >&2
    done
done

echo "$platform, $rounds rounds of $ticks polls at 50 ms per build, $(nproc) CPUs, $(date -u +%FT%TZ)"
awk -v n="$n" -v names="$(for b in "${builds[@]}"; do printf '%s ' "$(basename "$b")"; done)" '
{ cost[$1, $2] = $3; paints[$2] += $4; rounds[$1] = 1 }
END {
    split(names, name, " ")
    nr = 0
    for (r in rounds) ++nr
    printf "%-16s %12s %8s %22s\n", "build", "CPU ms/poll", "paints", "first saves (2 SE)"
    for (b = 0; b < n; ++b) {
        m = 0
        for (r = 0; r < nr; ++r) v[++m] = cost[r, b]
        # median by insertion sort: a handful of rounds
        for (i = 2; i <= m; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
        med = (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
        cmp = "-"
        if (b > 0) {
            s = 0; ss = 0
            for (r = 0; r < nr; ++r) { share = 1 - cost[r, 0] / cost[r, b]; s += share; ss += share * share }
            mean = s / nr
            sd = nr > 1 ? sqrt((ss - nr * mean * mean) / (nr - 1)) : 0
            cmp = sprintf("%+.1f %% (%.1f %%)", 100 * mean, 200 * sd / sqrt(nr))
        }
        printf "%-16s %12.4f %8.2f %22s\n", name[b + 1], med, paints[b] / nr, cmp
    }
}' "$results"
