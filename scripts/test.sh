#!/usr/bin/env bash
# Sets up, builds both presets and runs the tests: everything under the
# default build, the unit and corpus tests again under the sanitizers.
# Ends with the plain summary line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc)
passed=0
failed=0

run_preset() {
  local preset=$1
  echo "== build ($preset)"
  if ! "$root/scripts/build.sh" "$preset"; then
    echo "build ($preset) failed"
    failed=$((failed + 1))
    return
  fi
  rm -rf "$root/build/$preset/test-output"
  mkdir -p "$root/build/$preset/test-output"
  echo "== test ($preset)"
  # Every test but the parser check, then the parser check over all the
  # movies the others wrote.
  run_ctest "$preset" tests -E '^swf_parser_check$'
  run_ctest "$preset" parser -R '^swf_parser_check$'
}

# Runs ctest with the preset and the extra arguments; adds its counts.
run_ctest() {
  local preset=$1 name=$2
  shift 2
  local log="$root/build/$preset/ctest-$name.log"
  ctest --preset "$preset" -j "$jobs" --timeout 1500 "$@" 2>&1 | tee "$log"
  local line total nfail
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    # No test ran: the parser check is missing when node or swf-parser is.
    if grep -q 'No tests were found' "$log"; then
      echo "ctest ($preset, $name): no tests"
    fi
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  nfail=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - nfail))
  failed=$((failed + nfail))
}

run_preset default
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_preset asan
if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== fuzz"
  if "$root/scripts/fuzz.sh"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
fi

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
