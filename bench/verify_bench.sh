#!/usr/bin/env bash
# qrbatch-verify against the run it checks: one task of N codes (default
# 1,000,000; prefix "P-", 9 random digits each, as set A of bench/e2e/run) is
# generated and packaged by qrbatch into an empty output folder, then
# verified by qrbatch-verify, RUNS times in turn (default 3); prints each time, the medians and the ratio
# verify / (generation + packaging), whose goal is at most 0.25, and the
# verification's peak resident memory (goal: at most 150 MB at 1,000,000).
# Usage: bench/verify_bench.sh [N] [RUNS]   (builds into build/bench-verify)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
n=${1:-1000000}
runs=${2:-3}
build="$root/build/bench-verify"
# shellcheck source=scripts/deps.sh
source "$root/scripts/deps.sh"
need_packages "${BUILD_PACKAGES[@]}" time python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQRBATCH_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qrbatch qrbatch-verify >/dev/null
work=$(mktemp -d "$build/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Server/task1"
/usr/bin/python3 "$root/bench/write_codes.py" "$work/Server/task1/codes.txt" "$n"
gen=() pack=() ver=() rss=()
for ((r = 1; r <= runs; r++)); do
  # Every run is a fresh one: a rerun would delete the previous output while
  # it generates, and the verification is measured against making the task.
  rm -rf "$work/Client"
  sync
  out=$("$build/qrbatch" -taskId 1 -input "$work" -prefix P- -qrAmount "$n")
  g=$(echo "$out" | sed -n 's/^完成二维码生成工作，耗时： \(.*\) s$/\1/p')
  p=$(echo "$out" | sed -n 's/^完成压缩工作，耗时： \(.*\) s$/\1/p')
  sync
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss.txt" \
    "$build/qrbatch-verify" -taskId 1 -input "$work" -prefix P- -qrAmount "$n" >"$work/verify.txt" || {
    echo "verification failed:"; tail -20 "$work/verify.txt"; exit 1; }
  v=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {print e - s}')
  m=$(awk '{print $1 / 1000}' "$work/rss.txt")
  echo "run $r: generation $g s, packaging $p s, verification $v s, verification peak RSS $m MB"
  gen+=("$g") pack+=("$p") ver+=("$v") rss+=("$m")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
mg=$(median "${gen[@]}") mp=$(median "${pack[@]}") mv=$(median "${ver[@]}")
echo "medians of $runs runs, $n codes: generation $mg s, packaging $mp s, verification $mv s," \
  "verification peak RSS $(median "${rss[@]}") MB"
awk -v g="$mg" -v p="$mp" -v v="$mv" 'BEGIN {printf "ratio verification / (generation + packaging): %.3f (goal: at most 0.25)\n", v / (g + p)}'
