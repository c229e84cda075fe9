#!/usr/bin/env bash
# Plays a guide with `korvane invoke run_automation` against the simulated target program in
# mirror mode, with the stand-in tools first on PATH, and checks the output contract, the
# result, and that every value of the guide is what the target recorded.
#   run_automation_e2e_test.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/../support/portable.sh"
build="$1"
source="$2"
here="$source/tests/app"
work=$(private_work_dir) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$build/korvane" "$work/korvane"  # its log and bundles stay in this test's directory
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"  # its run lock too
guide="$here/three-charities-guide.json"
args=$(python3 -c 'import json,sys; print(json.dumps({"json": open(sys.argv[1], encoding="utf-8").read()}))' "$guide")

KORVANE_BUILD_DIR="$build" "$source/tools/sim/sim-desktop" --dir "$work/desktop" --record "$work/record.json" \
  --mirror "$guide" -- bash -c '"$0" invoke run_automation "$1" > "$2"' "$work/korvane" "$args" "$work/out.txt" \
  > "$work/launcher.txt" 2> "$work/err.txt"
rc=$?
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

[ "$rc" = 0 ] || { fail "exit status $rc"; cat "$work/err.txt"; }
answer=$(tail -n 1 "$work/out.txt")
case "$answer" in
  '{"succeeded":3,"failed":0,"total":3,"error":null,"debugBundleDir":null,"screensNotEntered":[],"charitiesEntered":[{'*) ;;
  *) fail "answer: $answer";;
esac

# Every line before the answer is a progress event; each screen ends "completed", in order.
python3 - "$work/out.txt" <<'PY' || failures=$((failures + 1))
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
events = lines[:-1]
bad = [l for l in events if not l.startswith("automation-progress {")]
if bad:
    sys.exit(f"FAIL not an event line: {bad[0]!r}")
records = [json.loads(l.split(" ", 1)[1]) for l in events]
keys = ["charityIndex", "charityName", "screenIndex", "screenName", "totalCharities", "totalScreens", "status", "message", "entries"]
if any(list(r) != keys for r in records):
    sys.exit("FAIL event keys out of order")
done = [(r["charityIndex"], r["screenIndex"]) for r in records if r["status"] == "completed"]
want = [(0, 0), (0, 1), (1, 0), (1, 1), (1, 2), (2, 0), (2, 1)]
if done != want:
    sys.exit(f"FAIL completed screens {done}, expected {want}")
notes = [r["message"] for r in records if r["status"] == "starting" and (r["charityIndex"], r["screenIndex"]) == (0, 1)]
if notes[:1] != ["Cash only"]:
    sys.exit(f"FAIL starting record of a screen with notes carries {notes}")
print(f"ok   {len(records)} progress events")
PY

if [ -f "$work/record.json" ]; then
  python3 "$here/check_record.py" "$guide" "$work/record.json" && echo "ok   every value recorded" || failures=$((failures + 1))
else
  fail "the target wrote no record"
fi
grep -q '^\[INFO\] korvane_lib::automation::macos_driver: Connected to TurboTax Desktop (PID ' "$work/korvane-invoke.log" \
  || fail "no connection line in the log"
# Headless, the marks and the record come through the same commands as the page's.
python3 - "$work/korvane" "$guide" "$work/out.txt" "$work" <<'PY' || failures=$((failures + 1))
import csv, io, json, os, stat, subprocess, sys
korvane, guide_path, out, work = sys.argv[1:]
guide_text = open(guide_path, encoding="utf-8").read()
guide = json.loads(guide_text)
answer = open(out, encoding="utf-8").read().splitlines()[-1]
def invoke(command, args):
    done = subprocess.run([korvane, "invoke", command, "-"], input=json.dumps(args), capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"FAIL {command}: {done.stdout}{done.stderr}")
    return json.loads(done.stdout.splitlines()[-1])
marks = invoke("read_entry_marks", {"json": guide_text})
if [m["charityName"] for m in marks] != [c["charityName"] for c in guide["charities"]]:
    sys.exit(f"FAIL marks {marks}")
data = os.path.join(work, "korvane-data", "entered-charities.json")
if stat.S_IMODE(os.stat(data).st_mode) != 0o600 or stat.S_IMODE(os.stat(os.path.dirname(data)).st_mode) != 0o700:
    sys.exit("FAIL the marks are not private")
dest = os.path.join(work, "records", "entries.csv")
if invoke("save_entry_record", {"resultJson": answer, "destPath": dest}) != dest:
    sys.exit("FAIL save_entry_record answered another path")
raw = open(dest, "rb").read()
if not raw.startswith(b"\xef\xbb\xbf") or stat.S_IMODE(os.stat(dest).st_mode) != 0o600:
    sys.exit("FAIL the record is no private UTF-8 file with its byte order mark")
rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))
typed = {(r[1], r[5], r[6]) for r in rows[1:] if len(r) > 4 and r[4] == "type"}
want = {(c["charityName"], a["fieldLabel"], a["value"]) for c in guide["charities"] for s in c["screens"]
        for a in s["actions"] if a["type"] == "type"}
if not want or not want <= typed:
    sys.exit(f"FAIL the record lacks {sorted(want - typed)}")
print(f"ok   {len(marks)} marks and a record of {len(rows) - 1} rows")
PY
[ "$failures" = 0 ]
