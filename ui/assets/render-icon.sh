#!/usr/bin/env bash
# Renders app-icon.svg to the 128 x 128 app-icon.png beside it, on a transparent background,
# with headless Chromium (the browser the page tests use) and ImageMagick's convert.
# Headless Chromium keeps a minimum window height, so it shoots a taller window and the
# top square is cut out.
set -euo pipefail
cd "$(dirname "$0")"
chromium="${CHROMIUM:-/usr/bin/chromium}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$chromium" --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --force-device-scale-factor=1 \
  --default-background-color=00000000 --window-size=128,400 \
  --screenshot="$work/shot.png" "file://$PWD/app-icon.svg" >/dev/null 2>&1
convert "$work/shot.png" -crop 128x128+0+0 +repage -strip app-icon.png
identify app-icon.png
