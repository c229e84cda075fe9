#!/bin/bash
# Starts the real application under a virtual X server and checks the window and the embedded page:
#   - the window "Givora Korvane" is mapped with a 480x720 inner size, centred, marked always on top;
#   - the page is drawn with its style sheet (page background and primary button colours);
#   - a command answer reaches the page: the start-up permission check decides which step shows, so
#     with the permission granted the page must look different from the page without it (a broken
#     bridge shows the permission step in both runs);
#   - the shell logged no refused page request, blocked navigation or load failure.
# Screenshots stay in the output directory for a person to look at.
#
#   window_smoke_test.sh KORVANE_BINARY OUTPUT_DIR
set -euo pipefail

binary=$1
out=$2
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

if [[ -z "${KORVANE_SMOKE_INNER:-}" ]]; then
  # Re-run this script inside its own X server.
  export KORVANE_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
unset KORVANE_PAGE_DIR

work=$(mktemp -d)
app_pid=
cleanup() {
  if [[ -n "$app_pid" ]]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The product binary, copied so that its log file lands in this test's own directory.
cp "$binary" "$work/korvane"

# Pixels of one colour inside the window's rectangle.
count_colour() {  # count_colour PNG GEOMETRY COLOUR
  convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" \
    -format '%[fx:round(mean*w*h)]' info:
}

# run_case NAME TRUSTED: starts the application with the simulated permission set or not, waits
# until the page has drawn a step, and leaves the screenshot NAME.png.
run_case() {
  local name=$1 trusted=$2
  local sim="$work/sim-$name"
  mkdir -m 700 "$sim"
  printf 'trusted=%s\n' "$trusted" >"$sim/trust"

  rm -f "$work/korvane.log"
  KORVANE_SIM_DIR="$sim" "$work/korvane" >"$out/$name.stdout.log" 2>&1 &
  app_pid=$!

  local wid= line=
  for _ in $(seq 1 300); do
    line=$(xwininfo -root -tree 2>/dev/null | grep '"Givora Korvane"' | grep -E ' [0-9]+x[0-9]+\+' | head -n 1 || true)
    if [[ -n "$line" ]]; then
      wid=$(awk '{print $1}' <<<"$line")
      xwininfo -id "$wid" | grep -q 'Map State: IsViewable' && break
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  if [[ -z "$wid" ]]; then
    echo "FAILED: $name: no window appeared"
    cat "$out/$name.stdout.log"
    failures=$((failures + 1))
    return
  fi

  local info width height x y state
  info=$(xwininfo -id "$wid")
  width=$(awk '/^  Width:/ {print $2}' <<<"$info")
  height=$(awk '/^  Height:/ {print $2}' <<<"$info")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  state=$(xprop -id "$wid" _NET_WM_STATE 2>/dev/null || true)
  check "$name: window is mapped" grep -q 'IsViewable' <<<"$info"
  check "$name: inner size is 480x720 (got ${width}x${height})" test "$width" = 480 -a "$height" = 720
  check "$name: window is centred (at $x,$y)" test $((x - 400)) -le 2 -a $((400 - x)) -le 2 \
    -a $((y - 152)) -le 40 -a $((152 - y)) -le 40
  check "$name: window is marked always on top ($state)" grep -q '_NET_WM_STATE_ABOVE' <<<"$state"

  # Wait until a step is drawn: the primary colour of its buttons appears below the header.
  local geometry="480x620+$x+$((y + 100))" shot="$out/$name.png" primary=0
  for _ in $(seq 1 150); do
    import -silent -window root "$shot"
    primary=$(count_colour "$shot" "$geometry" '#2563eb')
    [[ "$primary" -gt 300 ]] && break
    sleep 0.2
  done
  sleep 1  # let the version line and any late layout settle before the final picture
  import -silent -window root -crop "480x720+$x+$y" +repage "$shot"

  local background
  background=$(count_colour "$shot" "480x720+0+0" '#f8fafc')
  check "$name: a step with a primary button is drawn ($primary pixels)" test "$primary" -gt 300
  check "$name: the style sheet's page background is drawn ($background pixels)" test "$background" -gt 20000

  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  cp "$work/korvane.log" "$out/$name.korvane.log" 2>/dev/null || true
  check "$name: the shell logged no warning or error" \
    bash -c "! grep -E '^\[(WARN|ERROR)\] korvane_shell' '$work/korvane.log'"
}

run_case granted 1
run_case not-granted 0

if [[ -f "$out/granted.png" && -f "$out/not-granted.png" ]]; then
  diff_pixels=$(compare -metric AE "$out/granted.png" "$out/not-granted.png" null: 2>&1 || true)
  check "the permission answer changes the page ($diff_pixels pixels differ)" test "${diff_pixels%%.*}" -gt 2000
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed; screenshots in $out"
  exit 1
fi
echo "all window checks passed; screenshots in $out"
