#!/usr/bin/env bash
# Sets up, builds and runs the converter: scripts/run.sh [document.docx]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" default
if [ -x "$root/build/default/bin/Leafwright" ]; then
  exec "$root/build/default/bin/Leafwright" "$@"
fi
echo "The converter program Leafwright is not built yet: this stage of the project"
echo "has the libraries below it (see README.md, \"What exists today\")."
