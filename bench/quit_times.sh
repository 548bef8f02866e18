#!/bin/sh
# How long a quit takes in the real program's quit tests: runs them RUNS times (10 unless
# given) and prints, per case, the number of runs, the longest and the mean time from the quit
# to the end of the process, with the load average before and after.
#   bench/quit_times.sh [BUILD_DIR] [RUNS] [TEST_FILTER]
build=${1:-build}
runs=${2:-10}
filter=${3:-ApplicationQuitTest.*}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/tests/quillot_x11_tests" --gtest_filter="$filter" --gtest_repeat="$runs" >"$out" 2>&1
status=$?
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before, after: $load_after; tests exit status $status"
grep -c '^\[  FAILED  \]' "$out" | sed 's/^/failed test runs: /'
grep -o '\[quit-time\] .* ms' "$out" | sed 's/^\[quit-time\] //; s/ ms$//' | awk '
    { t = $NF; $NF = ""; c = $0; n[c]++; s[c] += t; if (t > m[c]) m[c] = t }
    END { printf "%-24s %5s %8s %8s\n", "case", "runs", "longest", "mean";
          for (c in n) printf "%-24s %5d %6d ms %6.0f ms\n", c, n[c], m[c], s[c] / n[c] }'
