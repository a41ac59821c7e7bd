#!/usr/bin/env bash
# Every check the project has: formatting, the tests in a release and a
# sanitizer build, and a bounded fuzzing run. Exits non-zero on any failure.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

echo "== formatting"
mapfile -t sources < <(git ls-files -- '*.h' '*.cpp')
if [[ ${#sources[@]} -gt 0 ]]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

passed=0

build_and_test() {
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja -DORVANEDEC_WERROR=ON -DORVANEDEC_UI=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" | tee "$dir/ctest.log"
  # Counted for the summary line at the end.
  passed=$((passed + $(grep -c ' Passed ' "$dir/ctest.log" || true)))
}

build_and_test build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVANEDEC_SANITIZE=ON

echo "== fuzz"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANEDEC_FUZZ_ONLY=ON -DORVANEDEC_WERROR=ON
cmake --build build/fuzz -j"$jobs"
# The fuzzer adds what it finds to its corpus: keep that out of the repository.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp fuzz/corpus/* "$corpus"/
build/fuzz/fuzz/orvanedec_fuzz_parser -max_total_time=30 -max_len=8192 -print_final_stats=1 "$corpus"

passed=$((passed + 1)) # the fuzzing run
echo "== all checks passed"
echo "checks: $passed passed, 0 failed"
