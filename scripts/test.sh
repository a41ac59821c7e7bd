#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every check the project has: formatting, the tests in a release and a
# sanitizer build, and a bounded fuzzing run. Exits non-zero on any failure.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh

# The processors this run may use: a container's quota can be smaller than the
# count nproc sees, and tests sharing too few processors run past their limits.
cpus() {
  local n quota period
  n=$(nproc)
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]]; then
    quota=$(</sys/fs/cgroup/cpu/cpu.cfs_quota_us)
    period=$(</sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ ${quota:-max} =~ ^[0-9]+$ && ${period:-0} -gt 0 ]]; then
    local allowed=$(((quota + period - 1) / period))
    ((allowed < n)) && n=$allowed
  fi
  echo "$n"
}
jobs=$(cpus)

echo "== licence lines"
bash scripts/check-spdx.sh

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
  # The tests that play audio or wait on a device at the clock's pace mostly
  # wait: they run all at once, beside the ones that compute.
  ctest --test-dir "$dir" --output-on-failure -L realtime -j8 >"$dir/ctest-realtime.log" 2>&1 &
  local waiting=$! failed=0
  ctest --test-dir "$dir" --output-on-failure -LE realtime -j"$jobs" | tee "$dir/ctest.log" || failed=1
  wait "$waiting" || failed=1
  cat "$dir/ctest-realtime.log"
  # Counted for the summary line at the end.
  passed=$((passed + $(cat "$dir/ctest.log" "$dir/ctest-realtime.log" | grep -c ' Passed ' || true)))
  if ((failed)); then
    echo "tests failed in $dir" >&2
    exit 8
  fi
}

build_and_test build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== install"
bash scripts/check-install.sh build/release
passed=$((passed + 1))

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVANEDEC_SANITIZE=ON

echo "== fuzz"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEDEC_FUZZ_ONLY=ON -DORVANEDEC_WERROR=ON
cmake --build build/fuzz -j"$jobs"
# Every target orvanedec_fuzz_NAME runs from its seeds in fuzz/corpus/NAME, all
# at once. The fuzzers add what they find to their corpus: keep that out of
# the repository.
fuzz_seconds=${ORVANEDEC_FUZZ_SECONDS:-30}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fuzzers=()
pids=()
for fuzzer in build/fuzz/fuzz/orvanedec_fuzz_*; do
  [[ -x $fuzzer ]] || continue
  name=${fuzzer##*/orvanedec_fuzz_}
  mkdir -p "$scratch/$name"
  if [[ -d fuzz/corpus/$name ]]; then
    cp -r fuzz/corpus/"$name"/. "$scratch/$name"/
  fi
  "$fuzzer" -max_total_time="$fuzz_seconds" -max_len=65536 -print_final_stats=1 "$scratch/$name" \
    >"$scratch/$name.log" 2>&1 &
  fuzzers+=("$name")
  pids+=($!)
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    tail -n 60 "$scratch/${fuzzers[$i]}.log"
    echo "fuzzer ${fuzzers[$i]} failed" >&2
    exit 1
  fi
  echo "fuzzer ${fuzzers[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$scratch/${fuzzers[$i]}.log")"
  passed=$((passed + 1))
done

echo "== all checks passed"
echo "checks: $passed passed, 0 failed"
