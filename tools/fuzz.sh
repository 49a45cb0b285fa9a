#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60) from the
# committed seeds; any finding (crash, sanitizer report, broken invariant) fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
CXX=${FUZZ_CXX:-clang++-16}
CC=${FUZZ_CC:-clang-16}
command -v "$CXX" >/dev/null || { echo "fuzz: $CXX missing (tools/install-deps.sh installs it)" >&2; exit 1; }
CC=$CC CXX=$CXX cmake -S . -B "$BUILD" -G Ninja -DTILLVANE_FUZZ=ON -DTILLVANE_WERROR=ON \
  -DTILLVANE_DESKTOP=OFF -DTILLVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD" --target fuzz_json fuzz_dispatch fuzz_manifest fuzz_minisign fuzz_receipt_items -j "${JOBS:-$(nproc)}"
status=0
for t in json dispatch manifest minisign receipt_items; do
  work=$(mktemp -d)
  artifacts="$BUILD/fuzz-artifacts/$t"
  mkdir -p "$artifacts"
  echo "fuzz_$t: ${SECONDS_EACH}s"
  if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$BUILD/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$t" \
    >"$BUILD/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t: FINDING (see $BUILD/fuzz_$t.log and $artifacts)" >&2
    tail -40 "$BUILD/fuzz_$t.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$BUILD/fuzz_$t.log" || true
  fi
  rm -rf "$work"
done
exit $status
