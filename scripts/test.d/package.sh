#!/usr/bin/env bash
# The release package: `cpack` in the build folder makes the Debian package the update checker
# downloads, named as the release asset; it lists the program, the desktop entry and the icon; its
# dependencies resolve on this system; it installs into a scratch root through dpkg; and the program
# installed there starts on the test session's display (when there is one).
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "package: $*" >&2; exit 1; }

[ -f build/CMakeCache.txt ] || fail "no build folder: run scripts/build.sh first"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
build_number=$(sed -n 's/^TOVRANE_BUILD_NUMBER:STRING=//p' build/CMakeCache.txt)
[ -n "$version" ] && [ -n "$build_number" ] || fail "version or build number missing from the build"

work=$(mktemp -d /tmp/tovrane-package-XXXXXX)
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(cd build && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/Tovrane-Capture-$version-build$build_number.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; fail "no package named like the release asset"; }

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: tovrane-capture$' <<<"$info" || fail "package name"
grep -q "^ Version: $version-$build_number\$" <<<"$info" || fail "package version"
grep -q '^ Depends: .*libqt6widgets6' <<<"$info" || fail "library dependencies missing"

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/tovrane-capture ./usr/share/applications/tovrane-capture.desktop \
  ./usr/share/icons/hicolor/scalable/apps/tovrane-capture.svg; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done

# Unpacked as it ships.
dpkg-deb -x "$deb" "$work/unpacked"
[ -x "$work/unpacked/usr/bin/tovrane-capture" ] || fail "the program is not executable"
entry="$work/unpacked/usr/share/applications/tovrane-capture.desktop"
grep -qx 'Exec=tovrane-capture' "$entry" || fail "the desktop entry does not start the program"
grep -qx 'Icon=tovrane-capture' "$entry" || fail "the desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "invalid desktop entry"; fi
grep -q '<svg' "$work/unpacked/usr/share/icons/hicolor/scalable/apps/tovrane-capture.svg" || fail "the icon is no SVG"
missing=$(ldd "$work/unpacked/usr/bin/tovrane-capture" | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found: $missing"

# Installed by dpkg into a scratch root with a database of its own. The root holds no libraries,
# so dependencies are checked against this system by apt's dry run instead.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
force="--force-depends --force-script-chrootless"
[ "$(id -u)" -eq 0 ] || force="$force --force-not-root"
# shellcheck disable=SC2086
dpkg --root="$root" --log=/dev/null $force -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg could not install it"; }
dpkg --root="$root" -s tovrane-capture | grep -q '^Status: install ok installed$' || fail "not installed in the scratch root"
listed=$(dpkg --root="$root" -L tovrane-capture)
grep -qx /usr/bin/tovrane-capture <<<"$listed" || fail "the installed files do not include the program"
apt-get -s -qq install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "its dependencies do not resolve here"; }

# The installed program starts: its first launch records the introduction in a settings folder of
# its own.
if [ -n "${DISPLAY:-}" ]; then
  config="$work/config"
  runtime="$work/runtime"
  mkdir -p "$config" "$runtime" && chmod 700 "$runtime"
  TOVRANE_CONFIG_DIR="$config" XDG_RUNTIME_DIR="$runtime" "$root/usr/bin/tovrane-capture" >"$work/program.log" 2>&1 &
  program_pid=$!
  for _ in $(seq 1 600); do
    grep -q '"capture.didIntroduceMenu": *true' "$config/defaults.json" 2>/dev/null && break
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the installed program ended"; }
    sleep 0.05
  done
  grep -q '"capture.didIntroduceMenu": *true' "$config/defaults.json" 2>/dev/null || { cat "$work/program.log" >&2; fail "the installed program did not start"; }
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
fi
echo "package: $(basename "$deb") ok"
