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
  local log="$root/build/$preset/ctest.log"
  ctest --preset "$preset" -j "$jobs" --timeout 1500 2>&1 | tee "$log"
  local line total nfail
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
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
