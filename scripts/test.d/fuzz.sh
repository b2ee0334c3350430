#!/usr/bin/env bash
# Fuzzes the readers of outside input for a bounded time each, with AddressSanitizer and
# UndefinedBehaviorSanitizer: the release manifest, the settings file, the capture-folder bookmark,
# opening a picture into the editor's document, the capture name made from an application's name,
# and the thumbnail made of a file in the capture folder. Each target links the folder libraries it exercises (tests/fuzz/CMakeLists.txt), built with
# clang and the sanitizers into build-fuzz/cmake/, and starts from its seeds in tests/fuzz/corpus/NAME.
# Fails on any crash, hang, leak, sanitizer report or broken invariant.
# FUZZ_SCALE (default 1) multiplies every target's time; FUZZ_ONLY=NAME runs one target.
set -euo pipefail
cd "$(dirname "$0")/../.."

scale=${FUZZ_SCALE:-1}
only=${FUZZ_ONLY:-}

# The same release host as the main build, so the manifest seeds stay acceptable manifests.
host=releases.tovrane.app
if [ -f build/CMakeCache.txt ]; then
  host=$(sed -n 's/^TOVRANE_RELEASE_HOST:STRING=//p' build/CMakeCache.txt)
fi

# The targets and the folder libraries they link build in their own tree, with clang and the
# sanitizers on every library.
build_dir=build-fuzz/cmake
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Coverage is not traced in the per-pixel loops the ignore list names: it only slows large inputs.
sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
sanitizers+=" -fsanitize-coverage-ignorelist=$PWD/tests/fuzz/coverage-ignore"

failed=0

# TARGET NAME SECONDS MAX_LEN: fuzzes one target.
run() {
  local name=$1 seconds=$2 max_len=$3
  if [ -n "$only" ] && [ "$only" != "$name" ]; then return 0; fi
  local out=build-fuzz/$name
  local binary=$build_dir/tests/fuzz/${name}_fuzz
  mkdir -p "$out/corpus" "$out/artifacts"
  seconds=$(( seconds * scale )); [ "$seconds" -ge 1 ] || seconds=1 # libFuzzer reads 0 as no limit
  if [ ! -x "$binary" ]; then
    echo "fuzz: $name FAILED to build"
    failed=1
    return 0
  fi
  local log="$out/fuzz.log" status=0 dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  local attempt
  for attempt in 1 2; do
    status=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 QT_QPA_PLATFORM=offscreen \
      "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len="$max_len" "${dict[@]}" \
      -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
      "$out/corpus" "tests/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    # The leak checker itself now and then crashes while stopping the threads after a run that
    # found nothing ("LeakSanitizer has encountered a fatal error", no report): that run says
    # nothing about the code, and it is made again once.
    if [ $status -ne 0 ] && grep -q '^Done [0-9]* runs' "$log" && grep -q 'LeakSanitizer has encountered a fatal error' "$log" &&
      ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken invariant' "$log"; then
      echo "fuzz: $name: the leak checker failed after the run; running it again"
      continue
    fi
    break
  done

  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $status -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken invariant' "$log"; then
    tail -n 60 "$log"
    echo "fuzz: $name FAILED (exit $status); inputs in $out/artifacts/"
    failed=1
    return 0
  fi
  echo "fuzz: $name, ${runs:-?} inputs in ${seconds}s, no findings"
}

targets() {
  run release 20 4096
  run settings 15 8192
  run bookmark 10 1024
  run capture_name 10 1024
  run document_open 20 16384
  run thumbnail_decode 20 16384
}

names=(release settings bookmark capture_name document_open thumbnail_decode)
[ -n "$only" ] && names=("$only")
# -Wno-unknown-attributes: clang 14 does not know some of GCC's attributes in the sources.
if ! CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DTOVRANE_BUILD_TESTS=OFF \
    -DTOVRANE_BUILD_BENCH=OFF -DTOVRANE_BUILD_FUZZ=ON -DTOVRANE_RELEASE_HOST="$host" "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="-O1 -g $sanitizers -Wno-unknown-attributes" -DCMAKE_C_FLAGS="-O1 -g $sanitizers" >/dev/null ||
  ! cmake --build "$build_dir" -j "$(nproc)" $(printf -- '--target %s_fuzz ' "${names[@]}") >"build-fuzz/build.log" 2>&1; then
  tail -n 40 build-fuzz/build.log 2>/dev/null
  echo "fuzz: the targets FAILED to build"
  exit 1
fi
targets
exit $failed
