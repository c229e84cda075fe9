# A real Mac's desktop for tests/stories/run-stories: the rehearsal program (a real WebKit view in
# a real window) as the target, driven by the product through the real accessibility API, the
# real pasteboard, the real System Events. Sourced by the runner, outside and inside the story;
# the environment carries STORIES_*. bash 3.2, and only what macOS ships.

desktop_label="the rehearsal program (TurboTax Rehearsal.app)"
desktop_noise='^$'
app_bundle="$STORIES_BUILD/Givora Korvane.app"
app_process="Givora Korvane"
rehearsal="$STORIES_BUILD/tools/rehearsal/TurboTax Rehearsal.app/Contents/MacOS/TurboTax Rehearsal"
# The product by the path its permissions were given to (scripts/ci/grant-accessibility): the
# build's link to the bundle's executable. Run from inside its bundle, it logs under ~/Library.
KORVANE="$STORIES_BUILD/korvane"
KORVANE_LOG="$HOME/Library/Logs/Givora Korvane/korvane-invoke.log"
# (Beside the executable instead, should it not count as inside its bundle.)
[ -f "$KORVANE_LOG" ] || [ ! -f "$STORIES_BUILD/korvane-invoke.log" ] || KORVANE_LOG="$STORIES_BUILD/korvane-invoke.log"
app_log="$HOME/Library/Logs/Givora Korvane/korvane.log"
# Where the rehearsal's window lies in every story: at the left of the screen, below the menu bar.
rehearsal_frame="40,80,1000,780"
mac_window="$STORIES_SOURCE/tests/stories/lib/mac-window.applescript"

desktop_prepare() {
  local missing=""
  [ -x "$rehearsal" ] || missing="$missing $rehearsal"
  [ -x "$KORVANE" ] || missing="$missing $KORVANE"
  [ -d "$app_bundle" ] || missing="$missing $app_bundle"
  if [ -n "$missing" ]; then
    echo "missing (build the product and the rehearsal first):$missing"
    return 1
  fi
  if pgrep -f TurboTax >/dev/null 2>&1; then
    echo "a TurboTax process is running already; the stories need the rehearsal alone:"
    pgrep -lf TurboTax
    return 1
  fi
  local trusted
  trusted=$("$KORVANE" invoke check_permission 2>&1)
  if [ "$trusted" != true ]; then
    echo "the product is not trusted for Accessibility (check_permission: $trusted);"
    echo "grant it first: scripts/ci/grant-accessibility (docs/macos.md)"
    return 1
  fi
}

# desktop_fault_options FAULT: the rehearsal's options for one of the stories' faults, one a line.
desktop_fault_options() {
  local fault=$1 rest=${1#*:}
  case "$fault" in
    page-busy:*) echo --page-busy; echo "$rest" ;;
    app-busy:*) echo --app-busy; echo "$rest" ;;
    quit:*) echo --quit-screen; echo "$rest" ;;
    # Real pages take their real time to load and to be read: a run is slow enough to stop.
    slow) ;;
    *) echo "desktop-mac: unknown fault $fault" >&2; return 1 ;;
  esac
}

# desktop_run STORY_DIR GUIDE "FAULT..." -- COMMAND...: the rehearsal mirroring GUIDE with the
# faults, the command run once its first page shows, and its record in STORY_DIR/record.json
# once it has ended (it writes it as it quits, however it quits).
desktop_run() {
  local dir=$1 guide=$2 faults=$3 options pid status
  shift 4
  target_options $faults || return 1
  rm -f "$dir/ready" "$dir/record.json"
  "$rehearsal" --mirror "$guide" --record "$dir/record.json" --ready "$dir/ready" \
    --frame "$rehearsal_frame" ${options[@]+"${options[@]}"} > "$dir/rehearsal.out" 2>&1 &
  pid=$!
  if ! wait_for 60 test -s "$dir/ready"; then
    echo "  FAIL the rehearsal showed no page within 60 s:"
    sed 's/^/       /' "$dir/rehearsal.out"
    kill -TERM "$pid" 2>/dev/null
    { wait "$pid"; } 2>/dev/null
    return 1
  fi
  "$@"
  status=$?
  # A rehearsal that quit by itself (a story's quit) has written its record already.
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    if ! wait_for 20 eval "! kill -0 $pid 2>/dev/null"; then
      echo "  FAIL the rehearsal did not quit within 20 s of SIGTERM; killed"
      kill -KILL "$pid" 2>/dev/null
      status=1
    fi
  fi
  { wait "$pid"; } 2>/dev/null
  return "$status"
}

# The user's things on the real pasteboard: one item holding a line of text and a PNG picture.
desktop_copy_users_things() {
  osascript -e 'on run argv' \
    -e 'set picture to read (POSIX file (item 2 of argv)) as «class PNGf»' \
    -e 'set the clipboard to {text:(item 1 of argv), «class PNGf»:picture}' \
    -e 'end run' "$(cat "$STORIES_WORK/notes.txt")" "$STORIES_WORK/pixel.png" >/dev/null
}
# desktop_pasteboard_show: the pasteboard's text and picture, each with a digest of its data.
desktop_pasteboard_show() {
  echo "text $(pbpaste | shasum -a 256 | cut -d ' ' -f 1)"
  echo "png $(osascript -e 'try' -e 'return (the clipboard as «class PNGf»)' -e 'on error' \
    -e 'return "none"' -e 'end try' | shasum -a 256 | cut -d ' ' -f 1)"
}

desktop_screenshot() {
  screencapture -x "$1" || echo "     no screenshot: screencapture failed"
}

# window ARGS...: the application's window through System Events (lib/mac-window.applescript).
window() { osascript "$mac_window" "$app_process" "$@" 2>&1; }
# window_shows TITLE SECONDS: waits until the window shows a button or a text named TITLE.
window_has() { [ "$(window has "$1")" = yes ]; }
window_shows() { wait_for "$2" window_has "$1"; }
window_counts() { window texts | grep -q ' charities completed$'; }
window_framed() { window frame | grep -q '^-*[0-9]*,-*[0-9]*,[0-9]*,[0-9]*$'; }

# desktop_app_window_run STORY_DIR GUIDE: the application opened as a user opens it (`open`),
# its window moved over part of the rehearsal's page, where the page's controls lie, and a
# run started in it as a user starts it: the guide on the pasteboard, "Paste from Clipboard",
# "Start Automation". The run is the app's own, so its driver knows where its window lies: a
# headless run in another process would not, and its clicks under the window would be lost.
# Writes STORY_DIR/answer.txt from the completion view's texts, and STORY_DIR/korvane.log.
desktop_app_window_run() {
  local dir=$1 guide=$2 status=0 app_pid texts
  open "$app_bundle" || { echo "FAIL open could not open $app_bundle"; return 1; }
  if ! wait_for 60 window_framed; then
    echo "FAIL no window of $app_process appeared within 60 s: $(window frame)"
    status=1
  fi
  app_pid=$(pgrep -f "$app_bundle/Contents/MacOS/" | head -n 1)
  if [ "$status" = 0 ]; then
    echo "     the window opened at $(window frame)"
    # Over the middle of the page's fields and the right of its buttons, the left of its check
    # boxes and buttons left free: the run must press some controls by accessibility and
    # click the others.
    window move 150 140 >/dev/null
    echo "     moved over the rehearsal's page: $(window frame)"
    if ! window_shows "Paste from Clipboard" 60; then
      echo "FAIL the page does not offer \"Paste from Clipboard\"; it shows:"
      window texts | sed 's/^/       /'
      status=1
    fi
  fi
  if [ "$status" = 0 ]; then
    pbcopy < "$guide"
    window press "Paste from Clipboard" >/dev/null
    if window_shows "Start Automation" 30; then
      window press "Start Automation" >/dev/null
      # The completion view, however the run ended, counts the charities.
      wait_for 300 window_counts || echo "FAIL the run in the window did not end within 300 s"
    fi
    texts=$(window texts)
    printf '%s\n' "$texts" > "$dir/page-texts.txt"
    # The answer as the completion view shows it: "N of M charities completed".
    python3 - "$dir/page-texts.txt" > "$dir/answer.txt" <<'PY'
import json, re, sys
texts = open(sys.argv[1], encoding="utf-8").read().splitlines()
counted = next((re.match(r"(\d+) of (\d+) charities completed", t) for t in texts
                if re.match(r"(\d+) of (\d+) charities completed", t)), None)
if counted:
    done, total = int(counted.group(1)), int(counted.group(2))
    title = next((t for t in texts if t.startswith("Automation ")), "no title")
    print(json.dumps({"succeeded": done, "failed": total - done, "total": total,
                      "error": None if title == "Automation Complete" else f"the page shows {title!r}"}))
PY
  fi
  desktop_screenshot "$dir/end.png"
  cp "$app_log" "$dir/korvane.log" 2>/dev/null
  if [ -n "$app_pid" ]; then
    osascript -e "tell application \"$app_process\" to quit" >/dev/null 2>&1 || kill -TERM "$app_pid" 2>/dev/null
    wait_for 20 eval "! kill -0 $app_pid 2>/dev/null" || kill -KILL "$app_pid" 2>/dev/null
  fi
  return "$status"
}
