#!/usr/bin/env bash
# Fuzzes the readers of outside input for a bounded time each, with AddressSanitizer and
# UndefinedBehaviorSanitizer: the release manifest, the settings file, the capture-folder bookmark,
# opening a picture into the editor's document, and the capture name made from an application's
# name. Each target is built from only the sources it needs into build-fuzz/NAME/ (rebuilt when one
# of them or a header changed; the targets build side by side) and starts from its seeds in
# tests/fuzz/corpus/NAME.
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

read -r -a qt_core <<<"$(pkg-config --cflags --libs Qt6Core)"
read -r -a qt_gui <<<"$(pkg-config --cflags --libs Qt6Gui Qt6Core)"
raster=(src/raster/write.cpp src/raster/png.cpp src/raster/gif.cpp src/raster/bmp.cpp src/raster/profile.cpp
        src/raster/writer.cpp src/platform/os_error.cpp)

failed=0

compiler=(clang++)
command -v ccache >/dev/null && compiler=(ccache clang++)

# TARGET NAME SECONDS MAX_LEN -- SOURCES... -- FLAGS_AND_LIBS...: with `build`, builds the target
# when needed (the targets build side by side); with `run`, fuzzes it.
build() { step build "$@"; }
run() { step run "$@"; }
step() {
  local action=$1 name=$2 seconds=$3 max_len=$4
  shift 5
  local sources=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do sources+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  extra=("$@")
  if [ -n "$only" ] && [ "$only" != "$name" ]; then return 0; fi
  local out=build-fuzz/$name
  local binary=$out/${name}_fuzz

  if [ "$action" = build ]; then
    mkdir -p "$out/corpus" "$out/artifacts"
    local stamp="$out/flags" flags="${sources[*]} ${extra[*]}"
    local rebuild=0
    [ -x "$binary" ] || rebuild=1
    [ "$(cat "$stamp" 2>/dev/null)" = "$flags" ] || rebuild=1
    if [ $rebuild = 0 ] && [ -n "$(find "${sources[@]}" src tests/support -name '*.h' -newer "$binary" -print -quit)$(find "${sources[@]}" -newer "$binary" -print -quit)" ]; then
      rebuild=1
    fi
    [ $rebuild = 1 ] || return 0
    echo "fuzz: building $binary"
    rm -f "$binary" # a build that fails leaves no older binary to fuzz
    # -fPIC: Qt's headers insist on position-independent code.
    "${compiler[@]}" -std=c++20 -O1 -g -fno-omit-frame-pointer -fPIC -Wall -Wextra -Wno-unknown-attributes \
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      -Isrc -Itests "${sources[@]}" "${extra[@]}" -o "$binary" &&
      echo "$flags" >"$stamp"
    return
  fi

  seconds=$(( seconds * scale )); [ "$seconds" -ge 1 ] || seconds=1 # libFuzzer reads 0 as no limit
  if [ ! -x "$binary" ]; then
    echo "fuzz: $name FAILED to build"
    failed=1
    return 0
  fi
  local log="$out/fuzz.log" status=0 dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 QT_QPA_PLATFORM=offscreen \
    "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len="$max_len" "${dict[@]}" \
    -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
    "$out/corpus" "tests/fuzz/corpus/$name" >"$log" 2>&1 || status=$?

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

targets() { # ACTION
  $1 release 20 4096 -- src/updates/release.cpp tests/fuzz/release_fuzz.cpp -- \
    -DTOVRANE_RELEASE_HOST="\"$host\"" -lcrypto
  $1 settings 15 8192 -- src/platform/defaults.cpp tests/fuzz/settings_fuzz.cpp -- "${qt_core[@]}"
  $1 bookmark 10 1024 -- src/prefs/bookmark_record.cpp tests/fuzz/bookmark_fuzz.cpp --
  $1 capture_name 10 1024 -- src/capture/imaging_files.cpp src/base/threads.cpp \
    "${raster[@]}" tests/fuzz/capture_name_fuzz.cpp -- "${qt_gui[@]}" -lgif -limagequant -llcms2 -lz
  $1 document_open 20 16384 -- src/editor/document.cpp src/editor/document_files.cpp src/editor/document_imaging.cpp src/platform/files.cpp \
    "${raster[@]}" tests/fuzz/document_open_fuzz.cpp -- "${qt_gui[@]}" -lgif -limagequant -llcms2 -lz
}

# Each target is one compiler run: they build side by side, then fuzz one after the other.
build_aside() { build "$@" & }
targets build_aside
wait
targets run
exit $failed
