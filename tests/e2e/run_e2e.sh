#!/usr/bin/env bash
# The end-to-end test of the real application window on the simulated desktop, under Xvfb.
#
#   tests/e2e/run_e2e.sh [BUILD_DIR] [--only success|failure]
#
# Pictures of every step and the logs of every process go to BUILD_DIR/tests/e2e/output/.
# Exits 77 (skipped) when a piece it needs is not there: the application or the simulated
# desktop not built, or a tool of the test missing.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="$source_dir/build"
if [[ $# -gt 0 && "$1" != --* ]]; then build_dir="$(cd "$1" && pwd)"; shift; fi

missing=()
[[ -x "$build_dir/korvane" ]] || missing+=("the application ($build_dir/korvane)")
[[ -x "$source_dir/tools/sim/sim-desktop" ]] || missing+=("the simulated desktop's launcher (tools/sim/sim-desktop)")
[[ -x "$build_dir/tools/sim/korvane-sim-target" ]] ||
  missing+=("the target simulator ($build_dir/tools/sim/korvane-sim-target)")
for tool in osascript pbcopy open; do
  [[ -x "$build_dir/sim-bin/$tool" ]] || missing+=("the stand-in tool $build_dir/sim-bin/$tool")
done
for tool in xvfb-run xdotool xclip import unzip node; do
  command -v "$tool" >/dev/null || missing+=("the tool $tool")
done
if command -v node >/dev/null &&
   ! node --experimental-websocket -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' 2>/dev/null; then
  missing+=("a Node.js with a built-in WebSocket")
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "end-to-end test skipped; missing:"
  printf '  - %s\n' "${missing[@]}"
  exit 77
fi

out="$build_dir/tests/e2e/output"
rm -rf "$out"
mkdir -p "$out"

# xvfb-run starts and stops its own X server; the test stops every process it starts itself.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  node --experimental-websocket --no-warnings "$here/e2e.mjs" \
    --build "$build_dir" --source "$source_dir" --out "$out" "$@" &
runner=$!
# On an interruption, let the test stop what it started (it writes its pid first thing).
stop_test() {
  [[ -s "$out/runner.pid" ]] && kill -TERM "$(cat "$out/runner.pid")" 2>/dev/null
  wait "$runner"
  exit 130
}
trap stop_test INT TERM
wait "$runner"
