#!/usr/bin/env bash
# Archives one folder of many small PNG files, as the image archive of a large
# task holds them, with qrbatch's archiver and its peers side by side in one
# run, each at compression level 5:
#   qrbatch   the folder archiver (one file after another on one thread, as
#             it reads what the image workers did not spill), through
#             bench/archive_bench_driver
#   zip       Info-ZIP's zip -5 -r -q
#   zipfile   Python's zipfile, ZIP_DEFLATED, compresslevel 5
#   read      no archive at all: the archiver's walk, every file read once
#   cat       no archive at all: find | xargs cat > /dev/null
# Each is run RUNS times in turn (warm cache); medians and ratios are printed.
#
# usage: bench/archive_bench.sh [FILES=100000] [FOLDERS=10] [RUNS=3]
# The files are made once under build/bench-zip/data and kept for later runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
files=${1:-100000}
folders=${2:-10}
runs=${3:-3}
build="$root/build/bench-zip"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQRBATCH_BENCH=ON -DQRBATCH_TESTS=OFF >/dev/null
cmake --build "$build" --target archive_bench_driver -j "$(nproc)" >/dev/null
driver="$build/bench/archive_bench_driver"

exec /usr/bin/python3 "$root/bench/archive_bench.py" "$driver" "$build/data" "$files" "$folders" "$runs"
