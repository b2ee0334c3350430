#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it on the current X display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  echo "tovrane-capture needs an X11 display: DISPLAY is not set. Run it inside an X session." >&2
  exit 1
fi
bash scripts/install-deps.sh
bash scripts/build.sh tovrane-capture
exec build/tovrane-capture "$@"
