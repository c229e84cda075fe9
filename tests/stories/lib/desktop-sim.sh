# The simulated desktop for tests/stories/run-stories: the simulated target program and the
# stand-in tools, started by tools/sim/sim-desktop in a private directory per story.
# Sourced by the runner, outside and inside the desktop; the environment carries STORIES_*.

desktop_label="the simulated target program (korvane-sim-target)"
KORVANE="$STORIES_WORK/korvane"  # a copy: its log and debug bundles stay in the runner's directory
KORVANE_LOG="$STORIES_WORK/korvane-invoke.log"
# What the launcher and the target say as they start, left out of the stories' output.
desktop_noise='^(pid|record|dir) |^TurboTax Desktop \(simulated\): pid '
sim_pasteboard="$STORIES_BUILD/tools/sim/korvane-sim-pasteboard"

desktop_prepare() {
  local missing="" program
  for program in korvane tools/sim/korvane-sim-target tools/sim/korvane-sim-pasteboard \
      sim-bin/osascript sim-bin/pbcopy sim-bin/pbpaste sim-bin/open; do
    [ -x "$STORIES_BUILD/$program" ] || missing="$missing $STORIES_BUILD/$program"
  done
  if [ -n "$missing" ]; then
    echo "missing (build the targets korvane and korvane_sim_desktop):$missing"
    return 1
  fi
  cp "$STORIES_BUILD/korvane" "$KORVANE"
}

# desktop_fault_options FAULT: the simulated target's options for one of the stories' faults,
# one a line.
desktop_fault_options() {
  local fault=$1 rest=${1#*:}
  case "$fault" in
    page-busy:*) echo --busy-screen; echo "$rest" ;;
    # The simulated target has one kind of busy spell: it answers no accessibility request.
    app-busy:*) echo --busy-screen; echo "$rest" ;;
    quit:*) echo --quit-screen; echo "$rest" ;;
    slow) echo --transition-delay; echo 1 ;;
    *) echo "desktop-sim: unknown fault $fault" >&2; return 1 ;;
  esac
}

# desktop_run STORY_DIR GUIDE "FAULT..." -- COMMAND...: a target mirroring GUIDE with the faults,
# the command run in the desktop's environment, and the target's record in STORY_DIR/record.json
# once it has ended.
desktop_run() {
  local dir=$1 guide=$2 faults=$3 options
  shift 4
  # Word splitting of the faults is wanted: they are words of the stories' own.
  target_options $faults || return 1
  KORVANE_BUILD_DIR="$STORIES_BUILD" "$STORIES_SOURCE/tools/sim/sim-desktop" --dir "$dir/desktop" \
    --record "$dir/record.json" --no-viewer ${options[@]+"${options[@]}"} --mirror "$guide" -- "$@"
}

# The user's things on the pasteboard: one item of plain text with an image beside it.
desktop_copy_users_things() {
  "$sim_pasteboard" set public.utf8-plain-text="$STORIES_WORK/notes.txt" public.png="$STORIES_WORK/pixel.png"
}
# desktop_pasteboard_show: every item and type on the pasteboard, with a digest of its data.
desktop_pasteboard_show() { "$sim_pasteboard" show; }

# desktop_screenshot FILE: the screen, where there is one to take.
desktop_screenshot() {
  [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1 || return 0
  import -window root "$1" 2>/dev/null || echo "     no screenshot: import failed"
}

# desktop_app_window_run STORY_DIR GUIDE: the application's own window on this desktop, a run
# started in it as a user does (the guide pasted, "Start Automation"), its window moved over the
# target's click points first. Writes STORY_DIR/answer.txt (the run's result as the page got it)
# and STORY_DIR/korvane.log. Inside the desktop.
desktop_app_window_run() {
  local dir=$1 guide=$2 status port xvfb_pid="" app_pid
  for tool in node xdotool xclip import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL the window cannot be operated: $tool is missing"; return 1; }
  done
  if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null 2>&1 || { echo "FAIL no display and no Xvfb to make one"; return 1; }
    source "$STORIES_SOURCE/tests/support/private_xvfb.sh"
    start_private_xvfb "$dir" "$dir/xvfb.log" || return 1
  fi
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # The window's own log lies beside its executable; a copy keeps it in the story's directory.
  mkdir -p "$dir/app"
  cp "$STORIES_BUILD/korvane" "$dir/app/korvane"
  (cd "$dir/app" && exec env GSETTINGS_BACKEND=memory ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port" ./korvane) > "$dir/app/window.out" 2>&1 &
  app_pid=$!
  node --experimental-websocket --no-warnings "$STORIES_SOURCE/tests/stories/lib/window-run.mjs" \
    --inspector "127.0.0.1:$port" --guide "$guide" --out "$dir" --move 100,100
  status=$?
  kill -TERM "$app_pid" 2>/dev/null
  wait_for 10 eval "! kill -0 $app_pid 2>/dev/null" || kill -KILL "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  cp "$dir/app/korvane.log" "$dir/korvane.log" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  return "$status"
}
