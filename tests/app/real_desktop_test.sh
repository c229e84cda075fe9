#!/usr/bin/env bash
# What a real Mac desktop does that a kind simulator would not, played through `korvane invoke`
# against the simulated target program: helper processes of the target found first, tools
# started without a locale, pop-up presses that answer -25204 while their menu opens, a target
# that stops answering (and a stop request meanwhile), spells of not answering inside screens of
# a Chromium view that shows its pages only once asked, a target that quits, the application's
# always-on-top window over the click points, and always a menu bar full of closed menus that
# must never be pressed and windows that no click may land on.
#   real_desktop_test.sh BUILD_DIR SOURCE_DIR
# Plain bash 3.2 and the tools macOS ships; times are taken with python3.
set -u
source "$(dirname "$0")/../support/portable.sh"

if [ "${1:-}" = --inside ]; then
  # Inside a simulated desktop: --inside WORK SCENARIO
  work=$2
  k="$work/korvane"
  failures=0
  fail() { echo "FAIL $*"; failures=$((failures + 1)); }

  case "$3" in
    busy-then-stop)
      "$k" invoke run_automation "@$work/args.json" > "$work/run.out" 2> "$work/run.err" &
      run_pid=$!
      wait_for 20 grep -q '^automation-progress ' "$work/run.out" || fail "no progress"
      # The target stops answering 3 s after it started, for ten minutes.
      sleep 4
      asked=$(now)
      out=$("$k" invoke stop_automation) || fail "stop_automation: [$out]"
      wait_for 20 eval "! kill -0 $run_pid 2>/dev/null" || { kill -KILL "$run_pid"; fail "the run did not end"; }
      took=$(seconds_since "$asked")
      wait "$run_pid"
      echo "     the run ended ${took} s after the stop request"
      # About a second: one request's messaging timeout, and the process's own start and end.
      at_most "$took" 3 || fail "the stop took $took s"
      last=$(tail -n 1 "$work/run.out")
      case "$last" in '{"succeeded":0,"failed":1,"total":3,"error":"Automation stopped by user",'*) ;;
        *) fail "answer: $last";; esac
      ;;
    quit)
      started=$(now)
      "$k" invoke run_automation "@$work/args.json" > "$work/run.out" 2> "$work/run.err"
      took=$(seconds_since "$started")
      echo "     the run ended ${took} s after it started; the target quit 8 s after its own start"
      at_most "$took" 10 || fail "the quit was noticed late: the run took $took s"
      last=$(tail -n 1 "$work/run.out")
      case "$last" in *'"error":"TurboTax quit during the run \u2014 it was on '*) ;;
        *'"error":"TurboTax quit during the run — it was on '*) ;;
        *) fail "answer: $last";; esac
      ;;
    *)
      # A whole run that must enter everything.
      "$k" invoke run_automation "@$work/args.json" > "$work/run.out" 2> "$work/run.err"
      rc=$?
      [ "$rc" = 0 ] || fail "exit status $rc: $(cat "$work/run.err")"
      last=$(tail -n 1 "$work/run.out")
      case "$last" in *'"failed":0,'*'"error":null,'*'"screensNotEntered":[],"charitiesEntered":[{'*) ;; *) fail "answer: $last";; esac
      ;;
  esac
  exit $((failures > 0))
fi

build="$1"
source="$2"
work=$(private_work_dir) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$build/korvane" "$work/korvane"  # its logs and bundles stay in this test's directory
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
three="$source/tests/app/three-charities-guide.json"
accented="$source/tests/app/accented-guide.json"

failures=0
# scenario GUIDE [ENV-PREFIX...] -- [LAUNCHER AND TARGET OPTIONS...]
play() {
  local scenario=$1 guide=$2
  shift 2
  local prefix=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  python3 -c 'import json,sys; json.dump({"json": open(sys.argv[1], encoding="utf-8").read()}, open(sys.argv[2], "w"))' \
    "$guide" "$work/args.json"
  rm -f "$work/run.out" "$work/record.json"
  if ${prefix[@]+"${prefix[@]}"} env KORVANE_BUILD_DIR="$build" "$source/tools/sim/sim-desktop" \
      --dir "$work/desktop-$scenario" --record "$work/record.json" --no-viewer "$@" --mirror "$guide" \
      -- bash "$0" --inside "$work" "$scenario" > "$work/$scenario.txt" 2>&1; then
    echo "ok   $scenario"
  else
    echo "FAIL $scenario:"; grep -v '^\(pid\|record\|dir\) ' "$work/$scenario.txt"
    failures=$((failures + 1))
    return
  fi
  grep -v '^\(pid\|record\|dir\) ' "$work/$scenario.txt"
  case "$scenario" in
    busy-then-stop|quit) ;;
    *) python3 "$source/tests/app/check_record.py" "$guide" "$work/record.json" \
         || { echo "FAIL $scenario: the record"; failures=$((failures + 1)); } ;;
  esac
  # Whatever happened, nothing of the menu bar was pressed, and no click landed on a window that
  # is not the target's.
  python3 - "$work/record.json" "$scenario" <<'PY' || failures=$((failures + 1))
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
if record["menuCommands"]:
    sys.exit(f"FAIL {sys.argv[2]}: menu bar commands pressed: {record['menuCommands']}")
if record["counters"]["lostClicks"]:
    sys.exit(f"FAIL {sys.argv[2]}: {record['counters']['lostClicks']} click(s) landed on another window")
print(f"     {record['counters']['accessibilityRequests']} accessibility requests, "
      f"{record['counters']['timedOutRequests']} timed out")
PY
}

play helper-processes "$three" -- --helpers 2
# As from Finder: no locale at all.
play no-locale "$accented" env -u LANG -u LC_ALL -u LC_CTYPE -u LC_MESSAGES --
play modal-pop-ups "$three" -- --modal-presses popups
play busy-then-stop "$three" -- --transition-delay 1 --busy 3:600
# Spells of two to four seconds inside screens (while typing, while ticking boxes, while choosing
# a state) only delay the run; the pages are a Chromium view's, which shows its tree only once
# asked, and is put back as it was.
play busy-screens "$three" -- --web-engine chromium --busy-screen 0:1.2:3 --busy-screen 3:0.8:4 \
  --busy-screen 6:1.5:2.5
python3 - "$work/record.json" <<'PY' || failures=$((failures + 1))
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
sets = [(a["attribute"], a["value"]) for a in record["applicationAttributes"]]
if sets != [("AXEnhancedUserInterface", True), ("AXEnhancedUserInterface", False)]:
    sys.exit(f"FAIL busy-screens: the web content was not asked for and put back: {sets}")
if not record["counters"]["timedOutRequests"]:
    sys.exit("FAIL busy-screens: no request met a busy spell")
PY
play quit "$three" -- --quit-after 8
# The application's window over every element of the mirror (laid out from 120, 128 down), and a
# first Continue that does not take on the screen of check boxes, so that it is clicked again.
play floating-window "$three" -- --stuck 3:1 --floating-window 100,100,480,720
grep -q '^\[INFO\] korvane_lib::automation::macos_driver: Pressing "Public charity" by accessibility: the Givora Korvane window covers its centre$' \
  "$work/korvane-invoke.log" || { echo "FAIL floating-window: no click under the window became a press"; failures=$((failures + 1)); }
[ ! -e "$work/desktop-floating-window/window" ] || { echo "FAIL floating-window: the target left its window behind"; failures=$((failures + 1)); }
[ "$failures" = 0 ]
