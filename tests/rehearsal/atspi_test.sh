#!/bin/bash
# Starts the rehearsal on the sample guide under a virtual X server with the platform
# accessibility layer (AT-SPI) on a D-Bus session of its own, and reads and operates its window
# through that layer as a screen reader does (atspi_check.py says what it checks). The tree it
# saw last and the rehearsal's record are left in the output directory.
#
#   atspi_test.sh REHEARSAL_BINARY SOURCE_DIR OUTPUT_DIR
set -euo pipefail

if [[ -z "${KORVANE_ATSPI_SESSION:-}" ]]; then
  KORVANE_ATSPI_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

binary=$1
source_dir=$2
out=$3
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
rm -f "$out"/*.log "$out"/atspi-tree.txt "$out"/record.json

work=$(mktemp -d)
app_pid=
xvfb_pid=
source "$source_dir/tests/support/private_xvfb.sh"
trap end_window_test EXIT

start_private_xvfb "$work" "$out/xvfb.log" || exit 1

export GSETTINGS_BACKEND=memory
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS

guide="$source_dir/sim/guides/sample-guide.json"
"$binary" --mirror "$guide" --record "$work/record.json" --ready "$work/ready" \
  >"$out/rehearsal.log" 2>&1 &
app_pid=$!

status=0
/usr/bin/python3 "$here/atspi_check.py" "$guide" "$work" "$app_pid" || status=$?
cp "$work/atspi-tree.txt" "$work/record.json" "$out/" 2>/dev/null || true
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "FAILED: the rehearsal ended early"
  cat "$out/rehearsal.log"
  status=1
fi
[[ $status -eq 0 ]] && echo "all accessibility checks passed; the tree is in $out/atspi-tree.txt"
exit "$status"
