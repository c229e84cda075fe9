# Sourced by the scripts on a Mac: puts Homebrew's tools on PATH when the shell has not (a
# non-login shell, a fresh installation), for cmake, ninja, node and the brew command itself.
if ! command -v brew >/dev/null 2>&1; then
  for homebrew_prefix in /opt/homebrew /usr/local; do
    if [[ -x "$homebrew_prefix/bin/brew" ]]; then
      eval "$("$homebrew_prefix/bin/brew" shellenv)"
      break
    fi
  done
  unset homebrew_prefix
fi
