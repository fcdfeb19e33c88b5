#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12: the packages
# of scripts/packages.txt, the pinned independent SWF parser and the pinned
# Flash player of the viewer's control. Idempotent and quiet when everything
# is present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

wanted=$(grep -v -E '^\s*(#|$)' "$root/scripts/packages.txt")
command -v node >/dev/null 2>&1 || wanted+=$'\nnodejs'
command -v npm >/dev/null 2>&1 || wanted+=$'\nnpm'

missing=()
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

tools="$root/tools/swf-parser"
if [ ! -d "$tools/node_modules/swf-parser" ] || [ "$tools/package-lock.json" -nt "$tools/node_modules/.package-lock.json" ]; then
  echo "setup: installing the SWF parser"
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

player="$root/tools/ruffle"
if [ ! -d "$player/node_modules/@ruffle-rs/ruffle" ] || [ "$player/package-lock.json" -nt "$player/node_modules/.package-lock.json" ]; then
  echo "setup: installing the Flash player"
  (cd "$player" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
