#!/usr/bin/env bash
# The server as a site administrator runs it: as a service (signals), from
# cron (--once), with a day's log folder it cannot write.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -KILL "$server" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
quiet() { "$@" >/dev/null 2>&1; }
check() { # description, then the command
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# Waits up to $2 tenths of a second for process $1 to end.
ended_within() { local i; for i in $(seq 1 "$2"); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

"$pendrel" init "$work/site" >/dev/null || { echo "FAILED: init"; exit 1; }
day=$(date +%Y/%m/%d)

# A day's log folder in which nothing can be made, also by root: /proc.
mkdir -p "$work/site/logs/$(dirname "$day")"
ln -s /proc "$work/site/logs/$day"
"$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>"$work/run.err" &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
check "a site whose log folder cannot be written starts" grep -q "Message log" "$work/run.out"
check "the log folder's trouble goes to standard error" grep -q "message log cannot be written in $work/site/logs/$day" "$work/run.err"
kill -TERM "$server"
check "SIGTERM ends it within 10 s" ended_within "$server" 100
wait "$server"; rc=$?; server=
check "and it exits 0" test "$rc" -eq 0
rm "$work/site/logs/$day"

exit $((failures > 0))
