# The stories of tests/stories/run-stories and their checks, the same on every desktop. A story
# says what it needs in the desktop's neutral words (a guide, faults such as
# "page-busy:1:0.5:3"); the desktop adapter turns them into its target's options
# (desktop_target_options), starts the target and runs the story's inside part there.
# Sourced by the runner, after the adapter.

sample_guide="$STORIES_SOURCE/sim/guides/sample-guide.json"
three_guide="$STORIES_SOURCE/tests/app/three-charities-guide.json"
check_record="$STORIES_SOURCE/tests/app/check_record.py"
answer_check="$STORIES_SOURCE/tests/stories/lib/answer.py"
# Values of the three charities' guide that a run types first; none may be in the saved pasteboard.
typed_values="Tafel Bozeman 1,250.35 12/01/2025"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then
    echo "  ok   $description"
  else
    echo "  FAIL $description"
    failures=$((failures + 1))
  fi
}
fail() { echo "  FAIL $*"; failures=$((failures + 1)); }
differ() { ! cmp -s "$1" "$2"; }

story_title() {
  case "$1" in
    sample) echo "the sample guide: success, and every value in the target's record" ;;
    two-popups) echo "a screen with two pop-ups, each pressed open and chosen" ;;
    page-busy) echo "the page busy for 3 s inside a screen" ;;
    app-busy) echo "the application busy for 3 s at a Continue" ;;
    quit) echo "the application quits in the middle of a charity" ;;
    pasteboard-success) echo "the user's pasteboard (text and an image) back after a success" ;;
    pasteboard-stop) echo "the user's pasteboard back after a stop" ;;
    pasteboard-kill-9) echo "the user's pasteboard back after kill -9, at the next start" ;;
    app-window) echo "the application's window shows its page and lies over the click points" ;;
  esac
}

# story_plan STORY: the story's guide and faults. Screen positions count from 0 over the whole
# guide: the sample guide's second charity is screens 3 to 9.
story_plan() {
  faults=""
  guide=$sample_guide
  case "$1" in
    two-popups) guide="$STORIES_SOURCE/tests/stories/two-popups-guide.json" ;;
    # Half a second into the screen of check boxes, while they are being ticked.
    page-busy) faults="page-busy:1:0.5:3" ;;
    # The moment the Continue of screen 4 has taken the application to screen 5.
    app-busy) faults="app-busy:5:0:3" ;;
    # A second into the second charity's third screen: four of its screens and the third
    # charity are never reached.
    quit) faults="quit:5:1" ;;
    pasteboard-*) guide=$three_guide; faults="slow" ;;
  esac
}

# target_options FAULT...: the desktop's target options for the faults (desktop_fault_options),
# in the array `options` (the caller's own, when it declares one local).
target_options() {
  local fault listed option
  options=()
  for fault in "$@"; do
    listed=$(desktop_fault_options "$fault") || return 1
    while IFS= read -r option; do
      [ -n "$option" ] && options+=("$option")
    done <<EOF
$listed
EOF
  done
  return 0
}

# play_story STORY DIR: the story on the desktop, then the checks of what the target recorded.
play_story() {
  local story=$1 dir=$2 status started
  story_plan "$story"
  python3 -c 'import json,sys; json.dump({"json": open(sys.argv[1], encoding="utf-8").read()}, open(sys.argv[2], "w"))' \
    "$guide" "$dir/args.json"
  cp "$guide" "$dir/guide.json"
  started=$(now)
  STORY_DIR=$dir STORY_GUIDE=$guide desktop_run "$dir" "$guide" "$faults" -- \
    bash "$STORIES_RUNNER" --inside "$story"
  status=$?
  echo "     the story took $(seconds_since "$started") s on the desktop"
  [ "$status" = 0 ] || failures=$((failures + 1))
  [ -f "$dir/korvane.log" ] || cp "$KORVANE_LOG" "$dir/korvane.log" 2>/dev/null

  if [ ! -f "$dir/record.json" ]; then
    fail "the target wrote no record"
    return 1
  fi
  case "$story" in
    quit) ;;
    pasteboard-stop|pasteboard-kill-9) ;;
    *)
      if python3 "$check_record" "$guide" "$dir/record.json" > "$dir/record-check.txt" 2>&1; then
        echo "  ok   every value, option, box and radio of the guide is in the target's record"
      else
        fail "the target's record does not hold the guide's values:"
        sed 's/^/       /' "$dir/record-check.txt"
      fi ;;
  esac
  # No click of the run landed anywhere but on the element it was meant for; a busy spell fell
  # inside its screen, which was left only after it (else the story played no busy target).
  python3 - "$dir/record.json" "$guide" $faults <<'PY' || failures=$((failures + 1))
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
guide = json.load(open(sys.argv[2], encoding="utf-8"))
headings = [s["screenName"] for c in guide["charities"] for s in c["screens"]]
problems = []
counters = record.get("counters", {})
if counters.get("lostClicks", 0):
    problems.append(f"{counters['lostClicks']} click(s) landed on another window")
else:
    print("  ok   no click was lost")
if counters.get("accessibilityRequests"):
    print(f"     {counters['accessibilityRequests']} accessibility requests, "
          f"{counters.get('timedOutRequests', 0)} timed out")
for fault in sys.argv[3:]:
    kind, _, timing = fault.partition(":")
    if kind not in ("page-busy", "app-busy"):
        continue
    n, after, seconds = timing.split(":")
    visit = next((v for v in record["screens"] if v["heading"] == headings[int(n)]), None)
    if visit is None or visit.get("leftAt") is None:
        problems.append(f"screen {n} ({headings[int(n)]!r}) was never left")
        continue
    shown = visit["leftAt"] - visit["shownAt"]
    # A tenth of a second for the clocks of two processes.
    if shown + 0.1 < float(after) + float(seconds):
        problems.append(f"screen {n} was left {shown:.1f} s after it showed, before its busy spell ended")
    else:
        print(f"  ok   screen {n} was left {shown:.1f} s after it showed, after its busy spell")
for p in problems:
    print("  FAIL", p)
sys.exit(1 if problems else 0)
PY
  [ "$failures" = 0 ]
}

# ---- Inside the desktop (the runner started again with --inside STORY)

# run_guide: one headless run of the story's guide; its output in STORY_DIR/run.out, its answer
# line in STORY_DIR/answer.txt.
run_guide() {
  "$KORVANE" invoke run_automation "@$STORY_DIR/args.json" > "$STORY_DIR/run.out" 2> "$STORY_DIR/run.err"
  local status=$?
  keep_log
  tail -n 1 "$STORY_DIR/run.out" > "$STORY_DIR/answer.txt"
  echo "     answer: $(cat "$STORY_DIR/answer.txt")"
  return "$status"
}
answer_is() {  # answer_is success|stopped|quit [OUTPUT]
  python3 "$answer_check" "$1" "${2:-$STORY_DIR/run.out}" "$STORY_GUIDE" | sed 's/^/  /'
  return "${PIPESTATUS[0]}"
}
# start_run: a headless run in the background ($run_pid); returns once it has entered a screen.
start_run() {
  "$KORVANE" invoke run_automation "@$STORY_DIR/args.json" > "$STORY_DIR/run.out" 2> "$STORY_DIR/run.err" &
  run_pid=$!
  wait_for 60 grep -q '"status":"completed"' "$STORY_DIR/run.out" || fail "the run entered no screen"
}
# finish PID SECONDS: waits for a background process; one that does not end in time is killed.
finish() {
  if ! wait_for "$2" eval "! kill -0 $1 2>/dev/null"; then
    kill -KILL "$1" 2>/dev/null
    fail "process $1 did not end within $2 s"
  fi
  # (Quietly: a shell reports a job it reaps that was killed.)
  { wait "$1"; } 2>/dev/null
  local status=$?
  keep_log
  return "$status"
}

# keep_log [NAME]: the product's log as it is now, in the story's directory (the next start of
# the headless front end begins it anew).
keep_log() { cp "$KORVANE_LOG" "$STORY_DIR/${1:-korvane.log}" 2>/dev/null || fail "the product wrote no log"; }

rescue_file() { echo "$XDG_RUNTIME_DIR/korvane-$(id -u)/pasteboard-rescue"; }
copy_users_things() {
  desktop_copy_users_things || fail "cannot put the user's things on the pasteboard"
  desktop_pasteboard_show > "$STORY_DIR/pasteboard-before.txt"
  [ -s "$STORY_DIR/pasteboard-before.txt" ] || fail "the pasteboard shows nothing after the copy"
}
users_things_back() {
  desktop_pasteboard_show > "$STORY_DIR/pasteboard-after.txt"
  check "the user's text and image are back on the pasteboard ($1)" \
    cmp -s "$STORY_DIR/pasteboard-before.txt" "$STORY_DIR/pasteboard-after.txt"
  check "no saved pasteboard is left behind ($1)" test ! -e "$(rescue_file)"
}
rescue_holds_no_typed_value() {
  local value
  for value in $typed_values; do
    grep -a -q -F "$value" "$(rescue_file)" && return 1
  done
  return 0
}

inside_story() {
  local story=$1 started took
  case "$story" in
    sample|two-popups|page-busy|app-busy)
      started=$(now)
      check "the run succeeds" run_guide
      took=$(seconds_since "$started")
      echo "     the run took $took s"
      check "every charity entered, every screen completed, none in doubt" answer_is success
      ;;
    quit)
      run_guide
      check "the quit report, and every screen not reached is listed" answer_is quit
      ;;
    pasteboard-success)
      copy_users_things
      check "the run succeeds" run_guide
      check "every charity entered" answer_is success
      users_things_back "after the success"
      ;;
    pasteboard-stop)
      copy_users_things
      start_run
      local out
      out=$("$KORVANE" invoke stop_automation)
      check "stop_automation answers true" [ "$out" = true ]
      finish "$run_pid" 60
      tail -n 1 "$STORY_DIR/run.out" > "$STORY_DIR/answer.txt"
      echo "     answer: $(cat "$STORY_DIR/answer.txt")"
      check "the run ends stopped by the user" answer_is stopped
      users_things_back "after the stop"
      ;;
    pasteboard-kill-9)
      copy_users_things
      start_run
      kill -KILL "$run_pid"
      { wait "$run_pid"; } 2>/dev/null
      keep_log
      echo "(killed with SIGKILL: no answer)" > "$STORY_DIR/answer.txt"
      check "the user's things wait in a private file" [ "$(file_mode "$(rescue_file)" 2>/dev/null)" = 600 ]
      check "  which holds none of the typed values" rescue_holds_no_typed_value
      desktop_pasteboard_show > "$STORY_DIR/pasteboard-killed.txt"
      check "  while the pasteboard holds what the run typed last" \
        differ "$STORY_DIR/pasteboard-before.txt" "$STORY_DIR/pasteboard-killed.txt"
      "$KORVANE" invoke check_permission >> "$STORY_DIR/answer.txt" 2>> "$STORY_DIR/run.err"
      keep_log korvane-next-start.log
      users_things_back "after the next start"
      ;;
    app-window)
      desktop_app_window_run "$STORY_DIR" "$STORY_GUIDE"
      check "the run in the window ended" [ -s "$STORY_DIR/answer.txt" ]
      check "it entered every charity" python3 -c '
import json, sys
a = json.loads(open(sys.argv[1]).readline())
sys.exit(0 if a.get("failed") == 0 and a.get("error") is None and a.get("succeeded", 0) > 0 else 1)' \
        "$STORY_DIR/answer.txt"
      check "the window lay over click points, which became presses" grep -q \
        'Pressing ".*" by accessibility: the Givora Korvane window covers its centre$' "$STORY_DIR/korvane.log"
      ;;
  esac
  case "$story" in
    app-window) ;;
    *) desktop_screenshot "$STORY_DIR/end.png" ;;
  esac
  [ "$failures" = 0 ]
}
