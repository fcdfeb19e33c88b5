#!/usr/bin/env bash
# Sets up, builds and runs the converter: scripts/run.sh [document.docx]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" default
program="$root/build/default/bin/Leafwright"
if [ ! -x "$program" ]; then
  echo "The converter program Leafwright is not built yet." >&2
  exit 1
fi
# Leafwright is a desktop program: it needs a graphical session.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Leafwright needs a display: no graphical session was found (DISPLAY and WAYLAND_DISPLAY are not set)." >&2
  exit 1
fi
exec "$program" "$@"
