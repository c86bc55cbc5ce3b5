#!/usr/bin/env bash
# "pendrel door" against a running server: a site's staff force a door, list
# the controllers, keep the buzzer times, and the server's minute check
# applies a door schedule and its buzzer timer rings. The server runs 60
# times faster than real time ($PENDREL_TEST_TIME_SCALE), so its minute
# ticks come every second.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap 'stop_controller_software; [ -n "$server" ] && kill -TERM "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
. "$(dirname "$0")/controller_software.sh"
quiet() { "$@" >/dev/null 2>&1; }
door() { "$pendrel" door --home "$work/site" "$@"; }
# The list line of controller 1.
gate() { door list | awk '$1 == "1"'; }
# Whether controller 1's list line has the text.
gate_has() { gate | grep -q -- "$1"; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }
# Waits up to $1 seconds for a command to succeed.
within() {
  local seconds="$1"; shift
  for _ in $(seq 1 $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

"$pendrel" init --demo "$work/site" >/dev/null

# The buzzer page, kept in Quintel.ini.
check "buzzer list shows no times on a new site" sh -c "\"$pendrel\" door --home '$work/site' buzzer list | grep -q '^Buzzer times: none$'"
check "buzzer add 07:30" quiet door buzzer add 07:30
check "buzzer add 12:00" quiet door buzzer add 12:00
check "the times are kept in Quintel.ini" grep -q '^0=07:30' "$work/site/Quintel.ini"
check "buzzer list shows the times" sh -c "\"$pendrel\" door --home '$work/site' buzzer list | grep -q '^Buzzer times: 07:30 12:00$'"
door buzzer add 7:45 >/dev/null 2>"$work/err"; rc=$?
check "a time without two-digit hours is a usage error" test "$rc" -eq 2
check "the error names the time" grep -q 'buzzer TIME "7:45" is not HH:MM' "$work/err"
door buzzer add 24:00 >/dev/null 2>&1; rc=$?
check "24:00 is refused" test "$rc" -eq 2
door buzzer add 07:30 >/dev/null 2>"$work/err"; rc=$?
check "a time listed already is refused" test "$rc" -eq 1
check "the refusal names it" grep -q "07:30 is a buzzer time already" "$work/err"
check "buzzer delete 07:30" quiet door buzzer delete 07:30
check "the other time stays" sh -c "\"$pendrel\" door --home '$work/site' buzzer list | grep -q '^Buzzer times: 12:00$'"
door buzzer delete 07:30 >/dev/null 2>"$work/err"; rc=$?
check "deleting a time that is not listed is an error" test "$rc" -eq 1
check "buzzer on 1" quiet door buzzer on 1
check "controller 1 sounds" sh -c "\"$pendrel\" door --home '$work/site' buzzer list | grep -Eq '^1 +Main Entrance +yes$'"
check "the tick is kept in Quintel.ini" grep -q '^1=1' "$work/site/Quintel.ini"
door buzzer on 7 >/dev/null 2>"$work/err"; rc=$?
check "an unknown controller cannot sound" test "$rc" -eq 1
door buzzer ring >/dev/null 2>&1; rc=$?
check "an unknown buzzer action is a usage error" test "$rc" -eq 2
check "door --help tells of the buzzer" sh -c "\"$pendrel\" door --help | grep -q 'buzzer add HH:MM'"

start_controller_software "$work/site/data/global/database.fdb" "$work"
door buzzer test 1 >"$work/out" 2>&1; rc=$?
stop_controller_software
check "buzzer test 1 sounds with the controller software running" test "$rc" -eq 0
check "the test reports the buzzer" grep -q "^Buzzer stopped for Main Entrance$" "$work/out"
check "the door is back to normal" gate_has ' 0 normal '
echo "update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0; commit;" | isql >/dev/null
door buzzer test 1 >"$work/out" 2>&1; rc=$?
check "without the controller software the test fails" test "$rc" -eq 1
check "and says so" grep -q "^Unable to set mode for Main Entrance$" "$work/out"
echo "update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0; commit;" | isql >/dev/null

PENDREL_TEST_TIME_SCALE=fast "$pendrel" run --home "$work/site" --headless >"$work/scale.out" 2>&1; rc=$?
check "a time scale that is not a number is refused" test "$rc" -eq 2
check "the refusal names the variable" grep -q 'PENDREL_TEST_TIME_SCALE "fast"' "$work/scale.out"

check "door open 1 before the server runs" quiet door open 1
check "the list shows the door open and pending" gate_has ' 1 open  *1$'
echo "update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0; commit;" | isql >/dev/null
check "the pending flag clears when the controller software applied it" gate_has ' 1 open  *0$'

# The server, 60 times faster, on a fixed day at 10:00.
day=$(date +%d/%m/%Y)
PENDREL_TEST_TIME_SCALE=60 PENDREL_TEST_NOW="$day 10:00:00" \
  "$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>&1 &
server=$!
within 10 grep -q "Message log" "$work/run.out"
check "the server is running" kill -0 "$server"
log=$(sed -n 's/^Message log: //p' "$work/run.out")

check "door list names the columns" sh -c "\"$pendrel\" door --home '$work/site' list | head -1 | grep -q '^NUM  *NAME  *IP ADDRESS.*MODE  *Pending$'"
check "door open 1" quiet door open 1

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

# The hand-set open door goes back to normal at the next minute check (a
# simulated minute is a second here).
check "the minute check puts the hand-set door back to normal" within 15 gate_has ' 0 normal '

# The whole of the test's day (a Clock_Door_Modes time ends at 24:00): forced closed.
today=$(LC_ALL=C date +%A | tr a-z A-Z)
echo "insert into CLOCK_DOOR_MODES (ICLOCKID, IKEY, DSTART, DEND, ADAYOFWEEK, ITYPE)
      values (1, 1, '1899-12-30 00:00:00', '1899-12-31 00:00:00', '$today', 2); commit;" | isql
check "the server applied the schedule at its minute check" within 15 gate_has ' 2 closed '
check "the message log shows the check" grep -q "Checking Door Access Modes at $day 10:" "$log"

# A bell six simulated minutes (seconds here) from now, taken up on SIGHUP, rings with the
# controller software running and leaves the door in its scheduled mode.
start_controller_software "$work/site/data/global/database.fdb" "$work"
last=$(grep "Checking Door Access Modes at" "$log" | tail -1 | sed 's/.* \([0-9][0-9]\):\([0-9][0-9]\):.*/\1 \2/')
bell=$(printf '%02d:%02d' $(( (10#${last% *} * 60 + 10#${last#* } + 6) / 60 % 24 )) $(( (10#${last#* } + 6) % 60 )))
check "buzzer add $bell" quiet door buzzer add "$bell"
kill -HUP "$server"
check "the bell rings at $bell" within 20 grep -q "^Buzzer stopped for Main Entrance$" "$log"
started_at() { grep -A1 "^Buzzer started for Main Entrance$" "$log" | grep -q "^At $day $1:"; }
check "it started at its minute" started_at "$bell"
check "the door is back in its scheduled mode" within 5 gate_has ' 2 closed '
stop_controller_software

check "door normal all" sh -c "\"$pendrel\" door --home '$work/site' normal all | grep -q '^1 controller(s) set to normal.$'"

kill -TERM "$server"
wait "$server"; rc=$?
server=
check "the server ends cleanly" test "$rc" -eq 0
exit $((failures > 0))
