#!/bin/bash
# Starts the real application under a virtual X server and checks the window and the embedded page:
#   - the window "Givora Korvane" is mapped with a 480x720 inner size, centred, marked always on top,
#     and reports its frame to the simulated desktop (and no more once it has closed);
#   - the page is drawn with its style sheet (page background and primary button colours);
#   - a command answer reaches the page: the start-up permission check decides which step shows, so
#     with the permission granted the page must look different from the page without it (a broken
#     bridge shows the permission step in both runs);
#   - the shell logged no refused page request, blocked navigation or load failure;
#   - the page API works inside the web view and leaving the application's origin is cancelled
#     (a check page served from a directory, see page/check.js).
# Screenshots stay in the output directory for a person to look at.
#
#   window_smoke_test.sh KORVANE_BINARY OUTPUT_DIR
set -euo pipefail

binary=$1
out=$2
here="$(cd "$(dirname "$0")" && pwd)"
page_dir="$here/page"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

work=$(mktemp -d)
app_pid=
xvfb_pid=
source "$(dirname "${BASH_SOURCE[0]}")/../support/private_xvfb.sh"
trap end_window_test EXIT

start_private_xvfb "$work" "$out/xvfb.log" || exit 1

export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
unset KORVANE_PAGE_DIR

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

# start_app NAME TRUSTED [PAGE_DIR]: starts the application with the simulated permission set or
# not, waits for its window and checks the window; leaves wid, x and y set.
start_app() {
  local name=$1 trusted=$2 page_dir=${3:-}
  local sim="$work/sim-$name"
  mkdir -m 700 "$sim"
  printf 'trusted=%s\n' "$trusted" >"$sim/trust"

  rm -f "$work/korvane.log"
  if [[ -n "$page_dir" ]]; then
    KORVANE_SIM_DIR="$sim" KORVANE_PAGE_DIR="$page_dir" "$work/korvane" >"$out/$name.stdout.log" 2>&1 &
  else
    KORVANE_SIM_DIR="$sim" "$work/korvane" >"$out/$name.stdout.log" 2>&1 &
  fi
  app_pid=$!

  wid=
  local line=
  for _ in $(seq 1 300); do
    line=$(xwininfo -root -tree 2>/dev/null | grep '"Givora Korvane"' | grep -E ' [0-9]+x[0-9]+\+' | head -n 1 || true)
    if [[ -n "$line" ]]; then
      wid=$(awk '{print $1}' <<<"$line")
      # GTK may name a short-lived helper window too; only the mapped one counts.
      xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable' && break
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  if [[ -z "$wid" ]]; then
    echo "FAILED: $name: no window appeared"
    cat "$out/$name.stdout.log"
    cp "$work/korvane.log" "$out/$name.korvane.log" 2>/dev/null && cat "$out/$name.korvane.log"
    failures=$((failures + 1))
    return 1
  fi

  local info width height state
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
  # It tells the simulated desktop where it lies, so that a run's clicks keep off it.
  local reported r_pid r_x r_y r_width r_height
  reported=$(cat "$sim/window" 2>/dev/null || true)
  read -r r_pid r_x r_y r_width r_height <<<"$reported"
  check "$name: the window reports its frame ($reported)" test "${r_pid:-}" = "$app_pid" \
    -a "${r_width:-}" = 480 -a "${r_height:-}" = 720 \
    -a $((${r_x:-0} - x)) -le 2 -a $((x - ${r_x:-0})) -le 2 -a $((${r_y:-0} - y)) -le 2 -a $((y - ${r_y:-0})) -le 2
}

# stop_app NAME: closes the window as a user would and checks that the application then ends
# cleanly; keeps its log.
stop_app() {
  local status=timeout
  "$here/close_window.py" "$wid" || true
  for _ in $(seq 1 100); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      status=0
      wait "$app_pid" || status=$?
      break
    fi
    sleep 0.1
  done
  if [[ "$status" == timeout ]]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  app_pid=
  check "$1: closing the window ends the application with status 0 (got $status)" test "$status" = 0
  check "$1: the closed window no longer reports a frame" test ! -e "$work/sim-$1/window"
  cp "$work/korvane.log" "$out/$1.korvane.log" 2>/dev/null || true
}

# wait_for_colour NAME COLOUR MIN [GIVE_UP_COLOUR]: screenshots the window until MIN pixels of
# COLOUR show, or as many of GIVE_UP_COLOUR; leaves the last screenshot in NAME.png and the count
# of COLOUR in found.
wait_for_colour() {
  local shot="$out/$1.png"
  found=0
  for _ in $(seq 1 150); do
    import -silent -window root -crop "480x720+$x+$y" +repage "$shot"
    found=$(count_colour "$shot" "480x720+0+0" "$2")
    [[ "$found" -ge "$3" ]] && return 0
    [[ -n "${4:-}" && $(count_colour "$shot" "480x720+0+0" "$4") -ge "$3" ]] && return 1
    sleep 0.2
  done
  return 1
}

# The embedded product page: drawn with its style sheet, and the start-up permission check decides
# which step shows.
run_product_page() {
  local name=$1 trusted=$2
  start_app "$name" "$trusted" || return 0
  # A step is drawn once the primary colour of its buttons appears below the header.
  local primary=0
  for _ in $(seq 1 150); do
    import -silent -window root -crop "480x620+$x+$((y + 100))" +repage "$work/step.png"
    primary=$(count_colour "$work/step.png" "480x620+0+0" '#2563eb')
    [[ "$primary" -gt 300 ]] && break
    sleep 0.2
  done
  sleep 1  # let the version line and any late layout settle before the final picture
  import -silent -window root -crop "480x720+$x+$y" +repage "$out/$name.png"

  local background
  background=$(count_colour "$out/$name.png" "480x720+0+0" '#f8fafc')
  check "$name: a step with a primary button is drawn ($primary pixels)" test "$primary" -gt 300
  check "$name: the style sheet's page background is drawn ($background pixels)" test "$background" -gt 20000
  stop_app "$name"
  check "$name: the shell logged no warning or error" \
    bash -c "! grep -E '^\[(WARN|ERROR)\] korvane_shell' '$out/$name.korvane.log'"
}

run_product_page granted 1
run_product_page not-granted 0

if [[ -f "$out/granted.png" && -f "$out/not-granted.png" ]]; then
  diff_pixels=$(compare -metric AE "$out/granted.png" "$out/not-granted.png" null: 2>&1 || true)
  check "the permission answer changes the page ($diff_pixels pixels differ)" test "${diff_pixels%%.*}" -gt 2000
fi

# A check page served from a directory exercises the page's API inside the real web view (without
# eval, under a strict content security policy) and tries to leave the application's origin; it
# turns green when every check passed and red, listing the failures, otherwise.
if start_app bridge-checks 1 "$page_dir"; then
  wait_for_colour bridge-checks '#00c800' 100000 '#c80000' || true
  check "bridge-checks: every check in the web view passed ($found green pixels; see bridge-checks.png)" \
    test "$found" -ge 100000
  stop_app bridge-checks
  check "bridge-checks: the page was served from the directory" \
    grep -q "^\[INFO\] korvane_shell: Serving the page from $page_dir" "$out/bridge-checks.korvane.log"
  check "bridge-checks: leaving the application's origin was blocked" \
    grep -q '^\[WARN\] korvane_shell: Blocked navigation to https://leave.invalid/' "$out/bridge-checks.korvane.log"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed; screenshots in $out"
  exit 1
fi
echo "all window checks passed; screenshots in $out"
