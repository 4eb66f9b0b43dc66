#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on the targets and the libraries they fuzz) and
# runs each for a bounded time on a scratch copy of its seed corpus and its
# regression inputs. Fails when a target finds a crash, a leak or a broken
# invariant; the input that did it is kept in the artifacts folder, to be
# added to fuzz/regressions/<target>/.
#
#   fuzz/run.sh [seconds per target, default 60]
#
# RAVIX_FUZZ_BUILD_DIR  build folder (default: $TMPDIR/ravix-fuzz-build)
# RAVIX_FUZZ_CXX        clang++ to use (default: clang++-14, else clang++)
# RAVIX_FUZZ_JOBS       parallel build jobs (default: 2)
# RAVIX_FUZZ_TARGETS    which of "rfp replies upload" to run (default: all)
set -eu

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [seconds per target]" >&2
    exit 2
    ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${RAVIX_FUZZ_BUILD_DIR:-${TMPDIR:-/tmp}/ravix-fuzz-build}
jobs=${RAVIX_FUZZ_JOBS:-2}
cxx=${RAVIX_FUZZ_CXX:-}
if [ -z "$cxx" ]; then
    if command -v clang++-14 >/dev/null 2>&1; then cxx=clang++-14; else cxx=clang++; fi
fi
targets=${RAVIX_FUZZ_TARGETS:-rfp replies upload}

# Debug keeps Q_ASSERT; -O1 keeps the runs fast enough to be worth it.
cmake -S "$repo" -B "$build" \
    -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DRAVIX_FUZZ=ON \
    -DRAVIX_SANITIZE=ON \
    -DBUILD_TESTING=OFF >/dev/null
build_targets=""
for target in $targets; do build_targets="$build_targets fuzz_$target"; done
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" -j "$jobs" --target $build_targets

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ravix-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/artifacts/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$artifacts"

# Inputs longer than these carry nothing more for the target.
max_len() {
    case $1 in
    replies) echo 134 ;;
    upload) echo 256 ;;
    *) echo 4096 ;;
    esac
}

failed=""
for target in $targets; do
    corpus="$scratch/$target"
    mkdir -p "$corpus"
    for folder in "$repo/fuzz/corpus/$target" "$repo/fuzz/regressions/$target"; do
        if [ -d "$folder" ]; then
            find "$folder" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$corpus/" \;
        fi
    done
    dict=""
    if [ -f "$repo/fuzz/$target.dict" ]; then dict="-dict=$repo/fuzz/$target.dict"; fi
    echo "== fuzz_$target for ${seconds}s"
    started=$(date +%s)
    # shellcheck disable=SC2086 # $dict is one option or nothing
    if "$build/fuzz/fuzz_$target" $dict \
        -max_total_time="$seconds" \
        -max_len="$(max_len "$target")" \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" \
        "$corpus" >"$scratch/$target.log" 2>&1; then
        echo "== fuzz_$target clean after $(($(date +%s) - started))s," \
            "$(find "$corpus" -type f | wc -l) inputs in the corpus"
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
            "$scratch/$target.log" || true
    else
        echo "== fuzz_$target FAILED after $(($(date +%s) - started))s"
        tail -n 60 "$scratch/$target.log"
        find "$artifacts" -type f -name "$target-*" | sed 's|^|   artifact: |'
        failed="$failed $target"
    fi
done

if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed" >&2
    exit 1
fi
echo "fuzzing clean: $targets"
