#!/usr/bin/env bash
# "pendrel status" on a site that never ran, after a run from cron, beside a
# running server and after a server that was killed: what runs, its ticks,
# the work waiting, as text and as JSON.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -KILL "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="02/03/2026 18:00:00"
status() { "$pendrel" status --home "$work/site" "$@"; }
field() { # JSON path a.b, from the status object
  status --json | python3 -c "import json,sys; v=json.load(sys.stdin)
for k in sys.argv[1].split('.'): v=v[k]
print(json.dumps(v))" "$1"
}

"$pendrel" init --demo "$work/site" >/dev/null
status >"$work/new" 2>&1
check "a new site: status exits 0" test $? -eq 0
check "no server has run" grep -qx "Server: not running, never started" "$work/new"
check "the demo's two clock files wait, with their lines" \
  sh -c "grep -qx '  Main Door: $work/site/clocks/maindoor.dat, 9 line(s)' '$work/new' && grep -q '^  Night Gate: .*nightgate.dat, 4 line(s)$' '$work/new'"
check "nothing is open yet" grep -qx "Open presences: 0" "$work/new"

"$pendrel" run --home "$work/site" --headless --once >"$work/once.out" 2>&1
status >"$work/once"
check "after a run from cron: its mode and clean end" \
  grep -q '^Server: not running; the last was process [0-9]* (once), started 02/03/2026 18:00:.., shut down 02/03/2026 18:00:..$' "$work/once"
check "the files were read" test "$(field clockFiles)" = "[]"
check "the demo's open presence is counted" test "$(field openPresences)" = "1"
check "the days the run queued wait for recalculation" test "$(field synchDays)" = "2"
check "the clock line the run could not read is a waiting action item" \
  grep -q '^  02/03/2026 18:00:..  1 line of .*maindoor.dat could not be read' "$work/once"
check "the minute tick is recorded" grep -q '^"2026-03-02T18:00:.."$' <(field server.lastMinuteTick)

start_server() {
  "$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>&1 &
  server=$!
  for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
}
start_server
check "beside a running server: its process and since when" \
  grep -q "^Server: running, process $server (service) since 02/03/2026 18:00:..$" <(status)
check "the JSON says it runs" test "$(field server.running)" = "true"
check "and names the process" test "$(field server.pid)" = "$server"

check "a run from cron prints its lines without a prefix, for cron's mail" \
  sh -c "! grep -q '^<[0-9]>' '$work/once.out' && grep -q '^Checking Clocks at' '$work/once.out'"
kill -TERM "$server"; wait "$server"; server=
check "standard output not a terminal: the server's message-log lines go there for the journal" \
  grep -qx '<6>Menu item - Shut down selected' "$work/run.out"

start_server
kill -KILL "$server"; wait "$server" 2>/dev/null; server=
check "a killed server: not running, ended without shutting down" \
  grep -q '^Server: not running; the last was process [0-9]* (service), started .*, ended without shutting down$' <(status)

"$pendrel" status --home "$work/nowhere" >/dev/null 2>&1; rc=$?
check "a folder that is not a site is an error" test "$rc" -eq 1
"$pendrel" status --home "$work/site" extra >/dev/null 2>&1; rc=$?
check "an argument is a usage error" test "$rc" -eq 2
exit $((failures > 0))
