#!/usr/bin/env bash
# The rehearsal's window beside the simulated desktop on Linux, as `scripts/run --rehearse`
# shows it: the launcher starts the rehearsal first, so `pgrep -f TurboTax` finds it before the
# simulated target. The application must pass it over (it has no socket on the simulated
# desktop) and play the whole guide against the simulated target, leaving the rehearsal alone.
#
#   beside_sim_test.sh BUILD_DIR SOURCE_DIR
set -u
build="$1"
source="$2"
source "$source/tests/support/portable.sh"
work=$(private_work_dir) || exit 1
xvfb_pid=
source "$source/tests/support/private_xvfb.sh"
trap end_window_test EXIT
start_private_xvfb "$work" "$work/xvfb.log" || exit 1
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

cp "$build/korvane" "$work/korvane"  # its log stays in this test's directory
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
guide="$source/sim/guides/sample-guide.json"
args=$(python3 -c 'import json,sys; print(json.dumps({"json": open(sys.argv[1], encoding="utf-8").read()}))' "$guide")

KORVANE_BUILD_DIR="$build" "$source/tools/sim/sim-desktop" --dir "$work/desktop" --record "$work/record.json" \
  --no-viewer --rehearsal --mirror "$guide" -- \
  bash -c 'pgrep -f "Turbo""Tax" > "$3"; "$0" invoke run_automation "$1" > "$2"' \
  "$work/korvane" "$args" "$work/out.txt" "$work/pgrep.txt" > "$work/launcher.txt" 2> "$work/err.txt"
rc=$?
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

[ "$rc" = 0 ] || { fail "exit status $rc"; cat "$work/err.txt"; }
target=$(sed -n 's/^pid //p' "$work/launcher.txt")
rehearsal=$(sed -n 's/^rehearsal //p' "$work/launcher.txt")
[ -n "$rehearsal" ] || { fail "the launcher started no rehearsal"; cat "$work/err.txt"; }
# (The word is split on the command lines here, so that only the two programs answer.)
[ "$(tr '\n' ' ' < "$work/pgrep.txt")" = "$rehearsal $target " ] \
  && echo "ok   pgrep -f TurboTax finds the rehearsal first, then the simulated target" \
  || fail "pgrep found $(tr '\n' ' ' < "$work/pgrep.txt"); rehearsal $rehearsal, target $target"
answer=$(tail -n 1 "$work/out.txt")
# The answer's first fields; the record of the entries follows them.
case "$answer" in
  '{"succeeded":3,"failed":0,"total":3,"error":null,"debugBundleDir":null,"screensNotEntered":[],'*)
    echo "ok   the run succeeds" ;;
  *) fail "answer: $answer" ;;
esac
grep -q "Connected to TurboTax Desktop (PID $target)" "$work/korvane-invoke.log" \
  && echo "ok   the application connected to the simulated target" || fail "connected elsewhere: $(grep Connected "$work/korvane-invoke.log")"
python3 "$source/tests/app/check_record.py" "$guide" "$work/record.json" && echo "ok   every value recorded by the target" \
  || failures=$((failures + 1))
# The launcher ended the rehearsal, which wrote its record: nothing was entered there.
python3 - "$work/desktop"/rehearsal-record-*.json <<'PY' || failures=$((failures + 1))
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
if record["buttons"] or any(v["leftAt"] is not None for v in record["screens"]):
    sys.exit(f"FAIL the rehearsal was played: {record['buttons']}")
print("ok   the rehearsal was left alone, and wrote its record when it was ended")
PY
[ "$failures" = 0 ]
