# Sourced by the command-line tests: check runs a command and counts it as
# failed unless it succeeds; a test ends by exiting non-zero when any did.
failures=0
check() { # description, then the command
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
