#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the unit suites offscreen,
# then the end-to-end suites under a private X session that this script starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
bash scripts/build.sh

session=$(bash scripts/xsession.sh start)
eval "$session"
trap 'bash scripts/xsession.sh stop "$XSESSION_DIR"' EXIT

status=0
log=$(mktemp)
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 300) 2>&1 | tee "$log" || status=1
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$log" | tail -n 1)
failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
rm -f "$log"
total=${total:-0}
failed=${failed:-0}

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  total=$((total + 1))
  if ! bash "$extra"; then
    failed=$((failed + 1))
    status=1
  fi
done
[ "$total" -gt 0 ] || status=1
echo "tests: $((total - failed)) passed, $failed failed"
exit $status
