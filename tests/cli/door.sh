#!/usr/bin/env bash
# "pendrel door" against a running server: a site's staff force a door, list
# the controllers, and the server's minute check applies a door schedule.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -TERM "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
quiet() { "$@" >/dev/null 2>&1; }
door() { "$pendrel" door --home "$work/site" "$@"; }
# The list line of controller 1.
gate() { door list | awk '$1 == "1"'; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }

"$pendrel" init --demo "$work/site" >/dev/null
"$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
check "the server is running" kill -0 "$server"
log=$(sed -n 's/^Message log: //p' "$work/run.out")

check "door list names the columns" sh -c "\"$pendrel\" door --home '$work/site' list | head -1 | grep -q '^NUM  *NAME  *IP ADDRESS.*MODE  *Pending$'"
check "door open 1" quiet door open 1
check "the list shows the door open and pending" sh -c "echo '$(gate)' | grep -q 'Main Entrance.* 1 open  *1$'"
echo "update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0; commit;" | isql >/dev/null
check "the pending flag clears when the controller software applied it" sh -c "echo '$(gate)' | grep -q ' 1 open  *0$'"

door close 7 >/dev/null 2>"$work/err"; rc=$?
check "an unknown controller is an error" test "$rc" -eq 1
check "the error names the controller" grep -q "no controller 7" "$work/err"
door shut 1 >/dev/null 2>&1; rc=$?
check "an unknown action is a usage error" test "$rc" -eq 2
door open >/dev/null 2>&1; rc=$?
check "a missing controller number is a usage error" test "$rc" -eq 2
"$pendrel" door --home "$work/nowhere" list >/dev/null 2>&1; rc=$?
check "a folder that is not a site is refused" test "$rc" -eq 1
check "door --help" sh -c "\"$pendrel\" door --help | grep -q 'open N|all'"

# Today, all day: forced closed. The server's next minute tick applies it.
today=$(LC_ALL=C date +%A | tr a-z A-Z)
echo "insert into CLOCK_DOOR_MODES (ICLOCKID, IKEY, DSTART, DEND, ADAYOFWEEK, ITYPE)
      values (1, 1, '1899-12-30 00:00:00', '1899-12-31 00:00:00', '$today', 2); commit;" | isql
# The first minute tick comes a minute after the start; a busy machine (a parallel test run)
# can delay it, so allow it up to three minutes.
for _ in $(seq 1 90); do gate | grep -q ' 2 closed ' && break; sleep 2; done
check "the server applied the schedule at its minute check" sh -c "echo '$(gate)' | grep -q ' 2 closed  *1$'"
check "the message log shows the check" grep -q "Checking Door Access Modes at" "$log"

check "door normal all" sh -c "\"$pendrel\" door --home '$work/site' normal all | grep -q '^1 controller(s) set to normal.$'"
check "the list shows the door normal and pending" sh -c "echo '$(gate)' | grep -q ' 0 normal  *1$'"

kill -TERM "$server"
wait "$server"; rc=$?
server=
check "the server ends cleanly" test "$rc" -eq 0
exit $((failures > 0))
