#!/usr/bin/env bash
# Watches a whole run in the viewer under a virtual X server: the simulated desktop with the
# sample guide's mirror target, korvane-sim-viewer beside it, and `korvane invoke run_automation`
# playing the guide. Checks that the viewer's window is mapped, that its title follows the
# target from screen to screen while the run goes on, and that the run still succeeds with
# someone watching. Screenshots taken during the run stay in OUTPUT_DIR for a person to look at.
#
#   viewer_run_test.sh BUILD_DIR SOURCE_DIR OUTPUT_DIR [GUIDE]
set -uo pipefail

build=$1
source=$2
out=$3
guide=${4:-$source/sim/guides/sample-guide.json}
viewer="$build/tools/sim/viewer/korvane-sim-viewer"
mkdir -p "$out"
rm -f "$out"/run-*.png "$out"/*.txt "$out"/*.log

work=$(mktemp -d)
xvfb_pid=
source "$(dirname "${BASH_SOURCE[0]}")/../support/private_xvfb.sh"
trap end_window_test EXIT

start_private_xvfb "$work" "$out/xvfb.log" || exit 1
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

cp "$build/korvane" "$work/korvane"  # its log and bundles stay in this test's directory
args=$(python3 -c 'import json,sys; print(json.dumps({"json": open(sys.argv[1], encoding="utf-8").read()}))' "$guide")

# The launcher starts the viewer beside the target when it knows how (and must stop it again);
# otherwise the run starts one itself, which finds the only target in the directory.
launcher="$source/tools/sim/sim-desktop"
if grep -q -- '--viewer)' "$launcher"; then
  launcher_args=(--viewer)
  own_viewer=""
else
  launcher_args=()
  own_viewer="$viewer"
fi

cat >"$work/watch.sh" <<'WATCH'
set -u
viewer=$1 korvane=$2 args=$3 out=$4
viewer_pid=""
if [[ -n "$viewer" ]]; then
  "$viewer" >"$out/viewer.log" 2>&1 &
  viewer_pid=$!
fi
title() { xwininfo -root -tree 2>/dev/null | grep -o '"Simulated tax program[^"]*"' | head -n 1; }
for _ in $(seq 1 100); do
  [[ -n "$(title)" ]] && break
  sleep 0.1
done
title >"$out/titles.txt"
# Only this desktop's target may be found, whatever else runs on the machine.
[[ -x "$PGREP_DIR/pgrep" ]] && export PATH="$PGREP_DIR:$PATH"
"$korvane" invoke run_automation "$args" >"$out/run.txt" 2>"$out/run-stderr.log" &
run_pid=$!
shot=0
ticks=0
while kill -0 "$run_pid" 2>/dev/null; do
  title >>"$out/titles.txt"
  if (( ticks % 8 == 4 )); then
    import -window root "$(printf '%s/run-%02d.png' "$out" "$shot")" 2>/dev/null
    shot=$((shot + 1))
  fi
  ticks=$((ticks + 1))
  sleep 0.25
done
wait "$run_pid"
status=$?
sleep 0.5
title >>"$out/titles.txt"
import -window root "$out/run-end.png" 2>/dev/null
xwininfo -root -tree >"$out/windows.txt" 2>&1
if [[ -n "$viewer_pid" ]]; then
  kill "$viewer_pid" 2>/dev/null
  wait "$viewer_pid" 2>/dev/null
fi
exit "$status"
WATCH

PGREP_DIR="$source/tests/e2e/bin" KORVANE_BUILD_DIR="$build" "$launcher" "${launcher_args[@]}" --dir "$work/desktop" \
  --record "$work/record.json" --mirror "$guide" -- \
  bash "$work/watch.sh" "$own_viewer" "$work/korvane" "$args" "$out" >"$out/launcher.log" 2>&1
rc=$?
left=$(pgrep -f "korvane-sim-viewer.*$work/desktop" || true)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
[[ "$rc" = 0 ]] || fail "the run or the launcher ended with status $rc (see $out)"
grep -q '"failed":0' <(tail -n 1 "$out/run.txt" 2>/dev/null) || fail "the run did not succeed: $(tail -n 1 "$out/run.txt" 2>/dev/null)"
[[ -n "$(head -n 1 "$out/titles.txt")" ]] || fail "the viewer's window was never mapped"
grep -q 'korvane-sim-viewer' "$out/windows.txt" || fail "the viewer's window is gone before the end"
[[ -z "$left" ]] || { fail "the viewer outlived the simulated desktop"; kill $left; }

# The title names the screen shown: during the run it must have named several of the guide's.
python3 - "$guide" "$out/titles.txt" <<'PY' || failures=$((failures + 1))
import json, sys
guide = json.load(open(sys.argv[1], encoding="utf-8"))
names = {s["screenName"] for c in guide["charities"] for s in c["screens"]}
seen = []
for line in open(sys.argv[2], encoding="utf-8"):
    heading = line.strip().strip('"').partition("Simulated tax program \u2014 ")[2]
    if heading in names and heading not in seen:
        seen.append(heading)
if len(seen) < 3:
    sys.exit(f"FAILED: the title named {len(seen)} of the guide's screens: {seen}")
print(f"ok: the title followed {len(seen)} of the guide's {len(names)} screens")
PY

[[ "$failures" = 0 ]] && echo "ok: screenshots in $out"
[[ "$failures" = 0 ]]
