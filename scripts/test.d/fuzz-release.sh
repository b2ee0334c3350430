#!/usr/bin/env bash
# Fuzzes the release manifest reader for a bounded time with AddressSanitizer and
# UndefinedBehaviorSanitizer. Builds only the reader and its fuzz target (no Qt) into build-fuzz/.
# Fails on any crash, hang, leak, sanitizer report or broken invariant.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-30}
out=build-fuzz/release
mkdir -p "$out/corpus" "$out/artifacts"

# The same release host as the main build, so the seeds stay acceptable manifests.
host=releases.tovrane.app
if [ -f build/CMakeCache.txt ]; then
  host=$(sed -n 's/^TOVRANE_RELEASE_HOST:STRING=//p' build/CMakeCache.txt)
fi

sources=(src/updates/release.cpp tests/fuzz/release_fuzz.cpp)
binary="$out/release_fuzz"
stamp="$out/host"
rebuild=0
[ -x "$binary" ] || rebuild=1
[ "$(cat "$stamp" 2>/dev/null)" = "$host" ] || rebuild=1
for f in "${sources[@]}" src/updates/release.h src/base/result.h; do
  [ "$f" -nt "$binary" ] && rebuild=1
done
if [ $rebuild = 1 ]; then
  echo "fuzz: building $binary"
  clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -Wall -Wextra \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Isrc -DTOVRANE_RELEASE_HOST="\"$host\"" \
    "${sources[@]}" -lcrypto -o "$binary"
  echo "$host" >"$stamp"
fi

log="$out/fuzz.log"
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=4096 \
  -dict=tests/fuzz/release.dict -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/corpus" tests/fuzz/corpus/release >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
if [ $status -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken invariant' "$log"; then
  tail -n 60 "$log"
  echo "fuzz: release manifest reader FAILED (exit $status); inputs in $out/artifacts/"
  exit 1
fi
echo "fuzz: release manifest reader, ${runs:-?} inputs in ${seconds}s, no findings"
