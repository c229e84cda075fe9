#!/usr/bin/env bash
# The headless front end as a tool, with real processes against the simulated target program:
# one run at a time for the user whichever process asks, a stop request from another process,
# SIGTERM and SIGINT to a run, a second signal, and one log file shared by the processes that
# run at once. And the user's pasteboard (rich text, an image, copied files) around runs: whole
# after a run; saved in a private file, without any typed value, by a run ended with SIGKILL or
# a second signal, and put back by the next start (or discarded when the user has copied
# something since, the run's last value again as rich text included); never taken by a start
# while a run of another process goes on.
#   headless_run_control_test.sh BUILD_DIR SOURCE_DIR
# Every scenario gets a fresh target (a slow one: each button takes a second to show the next
# screen, so a run lasts long enough to be disturbed); every wait is bounded.
set -u
source "$(dirname "$0")/../support/portable.sh"

if [ "${1:-}" = --inside ]; then
  # Inside a simulated desktop: --inside WORK SCENARIO
  work=$2
  k="$work/korvane"
  failures=0
  fail() { echo "FAIL $*"; failures=$((failures + 1)); }

  # finish PID SECONDS: waits for a background process to end and sets `status`; one that does
  # not end in time is killed and counts as a failure.
  finish() {
    if ! wait_for "$2" eval "! kill -0 $1 2>/dev/null"; then
      kill -KILL "$1" 2>/dev/null
      fail "process $1 did not end within $2 s"
    fi
    wait "$1"
    status=$?
  }
  # told NAME: what a run said last, to show with a failure.
  told() { tail -n 1 "$work/$1.out"; tail -n 20 "$work/$1.err"; }
  # start_run NAME [ARGS_FILE]: a headless run in the background, its output in WORK/NAME.out;
  # returns once it has reported its first screen.
  start_run() {
    "$k" invoke run_automation "@${2:-$work/args.json}" > "$work/$1.out" 2> "$work/$1.err" &
    run_pid=$!
    wait_for 20 grep -q '^automation-progress ' "$work/$1.out" || fail "$1 reported no progress"
  }
  # The pasteboard whole, and the file in which a run keeps what the user had copied.
  pasteboard="$KORVANE_BUILD_DIR/tools/sim/korvane-sim-pasteboard"
  rescue="$XDG_RUNTIME_DIR/korvane-$(id -u)/pasteboard-rescue"
  # copy_users_things: rich text with its plain text, an image, two files, as the user copied them.
  copy_users_things() {
    "$pasteboard" set public.rtf="$work/notes.rtf" public.utf8-plain-text="$work/notes.txt" \
      --item public.png="$work/pixel.png" \
      --item public.file-url="$work/receipt.url" public.utf8-plain-text="$work/receipt.txt" \
      --item public.file-url="$work/letter.url" || fail "cannot set the pasteboard"
    "$pasteboard" show > "$work/before.txt"
    [ "$(wc -l < "$work/before.txt")" -eq 6 ] || fail "the pasteboard holds $(cat "$work/before.txt")"
  }
  users_things_back() {
    "$pasteboard" show > "$work/after.txt"
    cmp -s "$work/before.txt" "$work/after.txt" || fail "$1: the pasteboard holds $(cat "$work/after.txt")"
    [ ! -e "$rescue" ] || fail "$1: the saved pasteboard is still there"
  }
  # typed_value NAME: waits until the run has entered a screen's values.
  typed_value() {
    wait_for 20 grep -q '"status":"completed"' "$work/$1.out" || fail "$1 entered no value"
  }
  # left_behind WHAT: the saved contents wait in a private file that holds no typed value, and
  # the run's last value is on the pasteboard.
  left_behind() {
    [ -f "$rescue" ] || { fail "$1: no saved pasteboard"; return; }
    [ "$(file_mode "$rescue")" = 600 ] || fail "$1: the saved pasteboard's mode is $(file_mode "$rescue")"
    # The salt, sizes, digests and change counts are digits and hex, in which a short number
    # like 400 may well turn up: those lines must be only that, and the rest is searched.
    python3 - "$rescue" "$1" <<'PY' || failures=$((failures + 1))
import re, sys
data = open(sys.argv[1], "rb").read()
m = re.match(rb"korvane-pasteboard-rescue 2\nsalt [0-9a-f]{32}\nsaved ([0-9]+)\n", data)
if not m:
    sys.exit(f"FAIL {sys.argv[2]}: the saved pasteboard's header is not as written")
saved = data[m.end():m.end() + int(m.group(1))]
for line in data[m.end() + len(saved):].splitlines():
    if not re.fullmatch(rb"note [0-9a-f]{64}|seen [0-9]+ [0-9a-f]{64}", line):
        sys.exit(f"FAIL {sys.argv[2]}: the saved pasteboard holds {line!r}")
for value in ["Tafel", "Bozeman", "1,250.35", "12/01/2025", "River Trust", "400", "Library Fund"]:
    if value.encode() in saved:
        sys.exit(f"FAIL {sys.argv[2]}: the saved pasteboard holds \"{value}\"")
PY
    [ "$(pbpaste)" != "Bold notes" ] || fail "$1: the run had typed nothing"
  }
  # killed_run: the user's things copied, then a run killed with SIGKILL once it has typed.
  killed_run() {
    copy_users_things
    start_run run
    typed_value run
    kill -KILL "$run_pid"
    finish "$run_pid" 10
    left_behind "after kill -9"
  }
  # A new start of the headless front end, for any command.
  new_start() { "$k" invoke check_permission > /dev/null; }

  # stopped_answer NAME: the run's last line is its answer, stopped by the user, with its bundle.
  stopped_answer() {
    python3 - "$work/$1.out" <<'PY'
import json, os, sys
last = open(sys.argv[1], encoding="utf-8").read().splitlines()[-1]
answer = json.loads(last)
if answer.get("error") != "Automation stopped by user":
    sys.exit(f"FAIL {sys.argv[1]}: not a stopped answer: {last}")
if not answer.get("debugBundleDir") or not os.path.isdir(answer["debugBundleDir"]):
    sys.exit(f"FAIL {sys.argv[1]}: no debug bundle: {last}")
PY
  }

  case "$3" in
    stop-from-another-process)
      start_run first
      first_pid=$run_pid
      out=$("$k" invoke run_automation "@$work/args.json")
      rc=$?
      [ "$rc" = 1 ] && [ "$out" = "An automation run is already in progress" ] \
        || fail "a second run: exit $rc, [$out]"
      out=$("$k" invoke stop_automation)
      rc=$?
      [ "$rc" = 0 ] && [ "$out" = true ] || fail "stop_automation: exit $rc, [$out]"
      finish "$first_pid" 30
      [ "$status" = 0 ] || fail "the stopped run's exit status $status: $(told first)"
      stopped_answer first || failures=$((failures + 1))

      # One headless log for the three processes: the run's, then the others' lines appended.
      log="$work/korvane-invoke.log"
      [ "$(head -n 1 "$log")" = "[INFO] korvane_lib: Logging to \"$log\"" ] || fail "log's first line"
      grep -q '^\[INFO\] korvane_lib::automation::macos_driver: Connected to TurboTax Desktop' "$log" \
        || fail "the run's lines are gone from the log"
      grep -qx "\[INFO\] korvane_lib: Asked process $first_pid to stop its automation run" "$log" \
        || fail "the stop's lines are not in the log"
      [ "$(grep -c '^\[INFO\] korvane_lib: Logging to' "$log")" = 3 ] || fail "not one start line per process"
      [ $(($(tr -d '\000' < "$log" | wc -c))) = $(($(wc -c < "$log"))) ] || fail "NUL bytes in the log"
      [ "$(file_mode "$log")" = 600 ] || fail "log mode $(file_mode "$log")"
      [ ! -e "$work/korvane.log" ] || fail "the headless front end wrote the window's log"
      ;;
    signal-TERM|signal-INT)
      start_run run
      kill "-${3#signal-}" "$run_pid"
      finish "$run_pid" 30
      [ "$status" = 0 ] || fail "exit status $status after SIG${3#signal-}"
      stopped_answer run || failures=$((failures + 1))
      grep -qx 'Stopping the automation run at its next check; signal again to end at once' "$work/run.err" \
        || fail "no notice of the stop on standard error"
      ;;
    second-signal)
      copy_users_things
      start_run run
      typed_value run
      # A stop now ends a run within moments, so a second signal sent after the notice could
      # find the run already over. Frozen, the process takes both signals before its run can
      # go on: the first handled asks the run to stop, the second ends the process at once.
      kill -STOP "$run_pid"
      kill -INT "$run_pid"
      kill -TERM "$run_pid"
      kill -CONT "$run_pid"
      finish "$run_pid" 10
      case "$status" in 130|143) ;; *) fail "exit status $status after two signals (want 130 or 143)";; esac
      [ "$(grep -c '^Stopping the automation run' "$work/run.err")" = 1 ] || fail "not one notice of the stop"
      last=$(tail -n 1 "$work/run.out")
      case "$last" in automation-progress*) ;; *) fail "an answer after the second signal: $last";; esac
      left_behind "after a second signal"
      # The lock died with the process: the next run is not refused. Its start puts back what
      # the user had copied.
      out=$("$k" invoke run_automation "@$work/none.json")
      case "$out" in '{"succeeded":0,"failed":0,"total":0,"error":null,'*) ;; *) fail "the run after: [$out]";; esac
      users_things_back "after the next start"
      ;;
    pasteboard-whole-run)
      copy_users_things
      "$k" invoke run_automation "@$work/args.json" > "$work/run.out" 2>&1 || fail "the run failed"
      case "$(tail -n 1 "$work/run.out")" in '{"succeeded":3,'*) ;; *) fail "answer $(tail -n 1 "$work/run.out")";; esac
      users_things_back "after the run"
      ;;
    pasteboard-kill-9)
      killed_run
      new_start
      users_things_back "after the next start"
      ;;
    pasteboard-kill-9-then-copy)
      killed_run
      printf 'copied since' | pbcopy
      new_start
      [ "$(pbpaste)" = "copied since" ] || fail "the user's new copy is gone: [$(pbpaste)]"
      [ ! -e "$rescue" ] || fail "the saved pasteboard is still there after the next start"
      ;;
    pasteboard-kill-9-then-copy-again)
      # The user copies the run's last value again, from a document: the same words, with
      # their rich text. That copy is the user's.
      killed_run
      pbpaste > "$work/again.txt"
      printf '{\\rtf1\\ansi %s}' "$(cat "$work/again.txt")" > "$work/again.rtf"
      "$pasteboard" set public.rtf="$work/again.rtf" public.utf8-plain-text="$work/again.txt" \
        || fail "cannot set the pasteboard"
      "$pasteboard" show > "$work/copied.txt"
      new_start
      "$pasteboard" show > "$work/after.txt"
      cmp -s "$work/copied.txt" "$work/after.txt" \
        || fail "the user's new copy is gone: $(cat "$work/after.txt")"
      [ ! -e "$rescue" ] || fail "the saved pasteboard is still there after the next start"
      ;;
    pasteboard-start-during-a-run)
      copy_users_things
      start_run run
      typed_value run
      new_start
      [ -f "$rescue" ] || fail "a start during another process's run took its saved pasteboard"
      [ "$(pbpaste)" != "Bold notes" ] || fail "a start during another process's run put the pasteboard back"
      finish "$run_pid" 60
      [ "$status" = 0 ] || fail "the run's exit status $status: $(told run)"
      users_things_back "after the run"
      ;;
  esac
  exit $((failures > 0))
fi

build="$1"
source="$2"
work=$(private_work_dir) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$build/korvane" "$work/korvane"  # its logs and bundles stay in this test's directory
guide="$source/tests/app/three-charities-guide.json"
python3 - "$guide" "$work" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
work = sys.argv[2]
json.dump({"json": text}, open(f"{work}/args.json", "w"))
json.dump({"json": text, "selectedCharities": []}, open(f"{work}/none.json", "w"))
# What the user copied, type by type.
files = {
    "notes.rtf": b"{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\b Bold\\b0  notes}",
    "notes.txt": b"Bold notes",
    "pixel.png": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89",
    "receipt.url": b"file:///Users/ana/Taxes/receipt.pdf",
    "receipt.txt": b"receipt.pdf",
    "letter.url": b"file:///Users/ana/Taxes/letter%20of%20thanks.pdf",
}
for name, data in files.items():
    open(f"{work}/{name}", "wb").write(data)
PY
# The run lock and the saved pasteboard of this test's processes only.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

failures=0
for scenario in stop-from-another-process signal-TERM signal-INT second-signal pasteboard-whole-run \
    pasteboard-kill-9 pasteboard-kill-9-then-copy pasteboard-kill-9-then-copy-again \
    pasteboard-start-during-a-run; do
  rm -f "$work"/*.out
  if KORVANE_BUILD_DIR="$build" "$source/tools/sim/sim-desktop" --dir "$work/desktop-$scenario" \
      --no-viewer --mirror "$guide" --transition-delay 1 \
      -- bash "$0" --inside "$work" "$scenario" > "$work/$scenario.txt" 2>&1; then
    echo "ok   $scenario"
  else
    echo "FAIL $scenario:"; grep -v '^\(pid\|record\|dir\) ' "$work/$scenario.txt"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ]
