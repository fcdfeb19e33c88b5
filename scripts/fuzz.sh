#!/usr/bin/env bash
# Builds the fuzz targets of every reader of outside input (libFuzzer with
# clang 14, AddressSanitizer and UndefinedBehaviorSanitizer; the projects in
# the fuzz/ folders beside the readers) and runs each for a bounded time.
#
#   FUZZ_SECONDS  seconds per target (30 by default)
#   FUZZ_JOBS     targets run at once (the number of processors by default)
#   FUZZ_TARGETS  names of the targets to run, blank-separated (all by default)
#
# Each target's grown corpus stays in build/fuzz/<folder>/<target>-run/corpus
# and seeds the next run, together with the target's seeds/ folder, files of
# the shared corpus and inputs the tests wrote. A crash, a leak, a sanitizer
# report, an input that runs past the timeout or a build failure makes the
# script fail; the input that did it is left beside the target, as
# build/fuzz/<folder>/<target>-crash-<hash> (or -leak-, -timeout-, -oom-).
# A long run is the same script with a longer time, e.g.
#   FUZZ_SECONDS=1200 FUZZ_JOBS=3 nice scripts/fuzz.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/fuzz"
corpus_root="$root/../shared/corpus"
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}

# name | folder of its project | longest input | seeds besides the folder's
# seeds/<name>/: corpus:<glob> names files of the shared corpus, tests:<glob>
# files the tests wrote under build/<preset>/test-output.
targets=(
  "metafile_fuzz      | platform/metafile/fuzz | 262144 | corpus:emf/* corpus:emf-corrupted/* corpus:pages/emf/* corpus:pages/wmf/*"
  "png_fuzz           | swfwriter/tags/fuzz    | 65536  | tests:*.png"
  "font_fuzz          | swfwriter/tags/fuzz    | 32768  |"
  "text_import_fuzz   | pageconv/document/fuzz | 16384  | corpus:word/*.rtf tests:*.rtf tests:*.txt"
  "page_list_fuzz     | pageconv/document/fuzz | 8192   | tests:*.bgp"
  "profile_fuzz       | platform/core/fuzz     | 16384  | tests:*.INI tests:*.ini"
  "package_fuzz       | siblings/package/fuzz  | 65536  |"
  "stub_request_fuzz  | siblings/package/fuzz  | 16384  |"
  "registry_hive_fuzz | platform/com/fuzz      | 16384  |"
  "registrar_fuzz     | platform/com/fuzz      | 16384  |"
  "drop_list_fuzz     | platform/com/fuzz      | 4096   |"
  "manifest_fuzz      | platform/office/fuzz   | 16384  |"
  "input_document_fuzz | app/core/fuzz         | 65536  | corpus:word/* corpus:docx/*"
  "pdf_content_fuzz   | platform/pdfpage/fuzz  | 65536  |"
)

field() { cut -d'|' -f"$2" <<<"$1" | xargs; }

selected=()
for entry in "${targets[@]}"; do
  name=$(field "$entry" 1)
  if [ -n "${FUZZ_TARGETS:-}" ] && ! grep -qw -- "$name" <<<"$FUZZ_TARGETS"; then continue; fi
  selected+=("$entry")
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "fuzz: no target named ${FUZZ_TARGETS:-}"
  exit 1
fi

# One build tree for every project, so the instrumented libraries are built
# once.
mkdir -p "$build/project"
{
  echo "cmake_minimum_required(VERSION 3.25)"
  echo "project(leafwright_fuzz C CXX)"
  for folder in $(for e in "${targets[@]}"; do field "$e" 2; done | sort -u); do
    echo "add_subdirectory(\"$root/$folder\" \"$build/${folder//\//_}\")"
  done
} >"$build/project/CMakeLists.txt.new"
if ! cmp -s "$build/project/CMakeLists.txt.new" "$build/project/CMakeLists.txt"; then
  mv "$build/project/CMakeLists.txt.new" "$build/project/CMakeLists.txt"
else
  rm "$build/project/CMakeLists.txt.new"
fi
names=()
for entry in "${selected[@]}"; do names+=("$(field "$entry" 1)"); done
echo "fuzz: building ${names[*]}"
if ! { cmake -S "$build/project" -B "$build/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
         -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 &&
       cmake --build "$build/cmake" -j "$(nproc)" --target "${names[@]}"; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "fuzz: build failed"
  exit 1
fi

# Copies the seed files of one target into its seeds folder.
gather_seeds() {
  local entry=$1 dir=$2 spec kind glob f specs
  rm -rf "$dir"
  mkdir -p "$dir"
  local folder
  folder=$(field "$entry" 2)
  if [ -d "$root/$folder/seeds/$(field "$entry" 1)" ]; then
    cp -r "$root/$folder/seeds/$(field "$entry" 1)/." "$dir/"
  fi
  read -ra specs <<<"$(field "$entry" 4)"
  for spec in "${specs[@]}"; do
    kind=${spec%%:*}
    glob=${spec#*:}
    case $kind in
      corpus)
        for f in "$corpus_root"/$glob; do
          if [ -f "$f" ]; then cp "$f" "$dir/corpus-$(basename "$f")"; fi
        done
        ;;
      tests)
        find "$root"/build/*/test-output -type f -name "$glob" -size -512k 2>/dev/null |
          head -n 200 | while read -r f; do cp "$f" "$dir/test-$(cksum <<<"$f" | cut -d' ' -f1)-$(basename "$f")"; done ||
          true
        ;;
    esac
  done
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/fuzz_leaks.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target; its output goes to fuzz.log in its folder.
run_target() {
  local entry=$1 name folder max_len dir
  name=$(field "$entry" 1)
  folder=$(field "$entry" 2)
  max_len=$(field "$entry" 3)
  dir="$build/${folder//\//_}"
  local work="$dir/$name-run"
  mkdir -p "$work/corpus" "$work/tmp"
  rm -f "$dir/$name"-{crash,leak,timeout,oom,slow-unit}-* "$work/status"
  gather_seeds "$entry" "$work/seeds"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
                 -print_final_stats=1 -artifact_prefix="$dir/$name-")
  if [ -f "$root/$folder/$name.dict" ]; then options+=(-dict="$root/$folder/$name.dict"); fi
  # New inputs go to the first folder; the seeds only start it off.
  # The targets write their inputs to files (and the registry syncs its
  # hives): in memory when /dev/shm allows, so the disk sets no pace.
  local tmp
  tmp=$(mktemp -d /dev/shm/leafwright-fuzz-XXXXXX 2>/dev/null) || tmp="$work/tmp"
  local status=0 start=$SECONDS
  TMPDIR="$tmp" "$dir/$name" "${options[@]}" "$work/corpus" "$work/seeds" >"$work/fuzz.log" 2>&1 ||
    status=$?
  echo "$status $((SECONDS - start))" >"$work/status"
  if [ "$tmp" != "$work/tmp" ]; then rm -rf "$tmp"; fi
}

# Prints one line for a finished target: time run, executions, coverage.
summary() {
  local entry=$1 status=$2 name dir log last execs rate time
  name=$(field "$entry" 1)
  dir="$build/$(field "$entry" 2 | tr / _)"
  log="$dir/$name-run/fuzz.log"
  touch "$log"
  time=$(cut -d' ' -f2 "$dir/$name-run/status" 2>/dev/null || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  printf '%-19s %-6s %5ss  execs %s (%s/s)  %s\n' "$name" "$status" "${time:-?}" "${execs:-?}" "${rate:-?}" \
    "$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last" || true)"
}

echo "fuzz: ${#selected[@]} targets, ${seconds}s each, $jobs at once"
for entry in "${selected[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$entry" &
done
wait

failed=0
for entry in "${selected[@]}"; do
  name=$(field "$entry" 1)
  dir="$build/$(field "$entry" 2 | tr / _)"
  if [ "$(cut -d' ' -f1 "$dir/$name-run/status" 2>/dev/null)" = 0 ]; then
    summary "$entry" ok
  else
    failed=$((failed + 1))
    summary "$entry" FAILED
    grep -E -A 30 '^==[0-9]+==|runtime error|ERROR: libFuzzer|ALARM' "$dir/$name-run/fuzz.log" | head -n 60 || true
    ls "$dir/$name"-{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null | sed 's/^/  input: /' || true
  fi
done
[ "$failed" -eq 0 ]
