#!/bin/bash
# Starts the real application under a virtual X server with the platform accessibility layer
# (AT-SPI) on a D-Bus session of its own, and reads and operates the embedded page through that
# layer as a screen reader does (atspi_check.py says what it checks). The tree it saw is left in
# the output directory for a person to look at.
#
#   atspi_test.sh KORVANE_BINARY OUTPUT_DIR
set -euo pipefail

# A private session bus; the accessibility bus and its registry are started on it on demand and
# end with it.
if [[ -z "${KORVANE_ATSPI_SESSION:-}" ]]; then
  KORVANE_ATSPI_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

binary=$1
out=$2
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
rm -f "$out"/*.log "$out"/atspi-tree.txt

work=$(mktemp -d)
app_pid=
xvfb_pid=
source "$here/../support/private_xvfb.sh"
trap end_window_test EXIT

start_private_xvfb "$work" "$out/xvfb.log" || exit 1

export GSETTINGS_BACKEND=memory
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
# GTK and WebKit find the accessibility bus through the session bus; nothing from outside.
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS KORVANE_PAGE_DIR

# The permission is granted, so the page opens on the load step.
mkdir -m 700 "$work/sim"
printf 'trusted=1\n' >"$work/sim/trust"
cp "$binary" "$work/korvane"
KORVANE_SIM_DIR="$work/sim" "$work/korvane" >"$out/korvane.stdout.log" 2>&1 &
app_pid=$!

status=0
/usr/bin/python3 "$here/atspi_check.py" "$here/../../sim/guides/sample-guide.json" "$work" || status=$?
cp "$work/atspi-tree.txt" "$out/" 2>/dev/null || true
cp "$work/korvane.log" "$out/korvane.log" 2>/dev/null || true
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "FAILED: the application ended early"
  cat "$out/korvane.stdout.log"
  status=1
fi
[[ $status -eq 0 ]] && echo "all accessibility checks passed; the tree is in $out/atspi-tree.txt"
exit "$status"
