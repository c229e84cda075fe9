# Sourced by the tests that open windows: start_private_xvfb WORK_DIR LOG_FILE starts an X
# server of this test's own and exports DISPLAY; its pid is left in $xvfb_pid for the caller's
# clean-up. The server picks a free display number itself and reports it, which avoids the race
# of `xvfb-run -a` when other tests start X servers at the same time.
start_private_xvfb() {
  local work="$1" log="$2"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$work/display" ]]; then
    echo "FAILED: the X server did not start"
    cat "$log"
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
}

# The EXIT trap of such a test: ends the application it started ($app_pid, when set) and its X
# server ($xvfb_pid), and removes its work directory ($work).
end_window_test() {
  local pid
  for pid in "${app_pid:-}" "${xvfb_pid:-}"; do
    if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
