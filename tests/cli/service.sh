#!/usr/bin/env bash
# The server as a site administrator runs it: as a service (signals), from
# cron (--once), with a day's log folder it cannot write.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -KILL "$server" 2>/dev/null; rm -rf "$work"' EXIT
quiet() { "$@" >/dev/null 2>&1; }
. "$(dirname "$0")/checks.sh"
# Waits up to $2 tenths of a second for process $1 to end.
ended_within() { local i; for i in $(seq 1 "$2"); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

"$pendrel" init "$work/site" >/dev/null || { echo "FAILED: init"; exit 1; }
day=$(date +%Y/%m/%d)

# A day's log folder that cannot be written, also by root: /proc, where
# nothing can be made, and a file where the folder should be.
mkdir -p "$work/site/logs/$(dirname "$day")"
for blocker in /proc a-file; do
  if [ "$blocker" = /proc ]; then ln -s /proc "$work/site/logs/$day"; else echo "not a folder" >"$work/site/logs/$day"; fi
  "$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>"$work/run.err" &
  server=$!
  for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
  check "log folder $blocker: a site whose log folder cannot be written starts" grep -q "Message log" "$work/run.out"
  check "log folder $blocker: the trouble goes to standard error once" test "$(grep -c "message log cannot be written in $work/site/logs/$day\|Cannot create the folder $work/site/logs/$day" "$work/run.err")" -eq 1
  kill -TERM "$server"
  check "log folder $blocker: SIGTERM ends it within 10 s" ended_within "$server" 100
  wait "$server"; rc=$?; server=
  check "log folder $blocker: and it exits 0" test "$rc" -eq 0
  rm "$work/site/logs/$day"
done

# SIGHUP reloads the settings in a running server.
"$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>"$work/run.err" &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
log=$(sed -n 's/^Message log: //p' "$work/run.out")
sed -i 's/^clockTime=.*/clockTime=20/' "$work/site/Quintel.ini"
kill -HUP "$server"
for _ in $(seq 1 50); do grep -q "Settings reloaded" "$log" 2>/dev/null && break; sleep 0.1; done
check "SIGHUP reloads the settings and restarts the clock timer" grep -q "Settings reloaded from .*the clock timer now runs every 20 minutes" "$log"
check "the server keeps running after SIGHUP" kill -0 "$server"
kill -TERM "$server"
check "SIGTERM ends it within 10 s" ended_within "$server" 100
wait "$server"; server=

# Runs from cron: each keeps its lines in its own log and prints them; the
# first run of a new day runs the day change, once.
"$pendrel" init "$work/cron" >/dev/null || { echo "FAILED: init"; exit 1; }
ddmmyyyy=$(date +%d%m%Y)
for n in 0 1; do
  "$pendrel" run --home "$work/cron" --headless --once >"$work/once$n.out" 2>&1; rc=$?
  check "--once run $n exits 0" test "$rc" -eq 0
  check "--once run $n keeps its lines in $n.log" grep -q "Fp clocks skips" "$work/cron/logs/$day/$n.log"
  check "--once run $n prints the lines of its log" \
    cmp -s <(grep -v '^Message log: ' "$work/once$n.out") "$work/cron/logs/$day/$n.log"
done
check "--once runs write no end-of-day files of their own" test ! -e "$work/cron/shared/timedata/$ddmmyyyy/exceptions.txt"
check "--once runs do not shut down like the menu" test -z "$(grep -l 'Shut down selected' "$work"/once*.out)"

tomorrow=$(date -d tomorrow +%d/%m/%Y)
next=$(date -d tomorrow +%d%m%Y)
for n in 0 1; do
  PENDREL_TEST_NOW="$tomorrow 08:0$n:00" "$pendrel" run --home "$work/cron" --headless --once >/dev/null 2>&1
done
check "the first run of the next day runs the day change" test -f "$work/cron/shared/timedata/$next/exceptions.txt"
check "and only the first" test ! -e "$work/cron/shared/timedata/$next/exceptions0.txt"
check "the next day's runs log into the next day's folder" test -f "$work/cron/logs/$(date -d tomorrow +%Y/%m/%d)/1.log"
PENDREL_TEST_NOW="yesterday" "$pendrel" run --home "$work/cron" --once >/dev/null 2>"$work/err"; rc=$?
check "a test clock that is not a date-time is refused" grep -q PENDREL_TEST_NOW "$work/err"

for args in "--version" "run --version" "init --version"; do
  check "pendrel $args names the version and the schema version" \
    grep -Eq '^pendrel [0-9]+\.[0-9]+\.[0-9]+ \(database schema version 6465\)$' <("$pendrel" $args)
done

exit $((failures > 0))
