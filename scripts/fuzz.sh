#!/usr/bin/env bash
# Builds the metafile fuzz target with clang's libFuzzer and runs it for a
# bounded time (FUZZ_SECONDS, 40 by default) on the metafiles of the shared
# corpus and of earlier runs. Exits non-zero when the build fails or the
# fuzzer finds a crash, a leak or a sanitizer report; the input that did it
# is left in build/metafile-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/metafile-fuzz"
seconds=${FUZZ_SECONDS:-40}

mkdir -p "$build"
if ! { cmake -S "$root/platform/metafile/fuzz" -B "$build" -G Ninja \
         -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 &&
       cmake --build "$build" -j "$(nproc)"; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "fuzz target build failed"
  exit 1
fi

# New inputs go to the working corpus; the shared corpus only seeds it.
mkdir -p "$build/corpus"
seeds=()
for dir in emf emf-corrupted pages/emf pages/wmf; do
  if [ -d "$root/../shared/corpus/$dir" ]; then seeds+=("$root/../shared/corpus/$dir"); fi
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/metafile_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
  -print_final_stats=1 -artifact_prefix="$build/" "$build/corpus" "${seeds[@]}"
