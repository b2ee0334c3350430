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
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 300) || status=$?

for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra" || status=1
done
exit $status
