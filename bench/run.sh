#!/usr/bin/env bash
# Builds the Ravix Configurator for measurement (Release), runs every
# benchmark and prints one table: figure, measured, floor, ratio, target,
# result. Exits non-zero when a figure misses its target.
#
#   bench/run.sh            the full run (idle cost over 60 s; about 2 minutes)
#   bench/run.sh --quick    shorter runs for development
#   bench/run.sh --only load,upload
#
# BUILD_DIR chooses the build folder (default: build-bench in the source tree).
# The diagnostic messages of the code under measurement go to
# $BUILD_DIR/bench/ravix-bench.log.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build-bench}

"$source_dir/scripts/setup.sh"
# The benchmark is built with the tests' switch on; only its own target is built.
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target ravix-bench

log="$build_dir/bench/ravix-bench.log"
echo "bench: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "bench: diagnostic messages go to $log"
"$build_dir/bench/ravix-bench" "$@" 2>"$log"
