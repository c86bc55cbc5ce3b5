#!/usr/bin/env bash
# Half an hour of a busy site, 60 times faster than real time: the server
# daemon reads a clock file every minute, a bell rings every minute, the door
# schedule changes every five minutes, and the site's ZK unit is on a slow
# link when the server sets its clock. At the end every bell has sounded,
# every clock line is booked, the unit is enabled and the server shuts down
# cleanly.
set -u
pendrel="$1"
unitsim="$2"
work=$(mktemp -d)
server=
unit=
cleanup() {
  stop_controller_software
  [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
  [ -n "$unit" ] && kill "$unit" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"
. "$(dirname "$0")/controller_software.sh"
site="$work/site"
day=03/03/2026      # a Tuesday
dmy=03032026
weekday=TUESDAY
minutes=30
export PENDREL_TEST_NOW="$day 07:59:00"
isql() { isql-fb -q -user SYSDBA "$site/data/global/database.fdb"; }
within() { # seconds, then a command
  local seconds="$1"; shift
  for _ in $(seq 1 $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

"$pendrel" init --demo "$site" >/dev/null
rm -f "$site/clocks/maindoor.dat" "$site/clocks/nightgate.dat"
echo "delete from CONTROLLER_LOGIN_INFO; commit;" | isql-fb -q -user SYSDBA "$site/data/global/database.fdb"
# A clock-file read every minute, the unit clocks set at 08:10, a bell at every minute from 08:00.
sed -i 's/^clockTime=.*/clockTime=1\r/; s/^synchTime=.*/synchTime=08:10:00\r/' "$site/Quintel.ini"
for m in $(seq 0 $((minutes - 1))); do
  "$pendrel" door --home "$site" buzzer add "$(printf '08:%02d' "$m")" >/dev/null || echo "FAILED: buzzer add 08:$m"
done
"$pendrel" door --home "$site" buzzer on 1 >/dev/null

# The unit behind a slow link (9,000 bytes a second), listed as the site's only unit.
# Its log is short: every clock-import run reads it (2,000 records would hold
# each run for nine seconds, nine of the soak's minutes).
"$unitsim" zk --port 0 --records 20 --fault bandwidth=9000 --pid-file "$work/unit.pid" >"$work/unit.out" 2>&1 &
within 5 test -s "$work/unit.pid"
unit=$(cat "$work/unit.pid")
port=$(grep -o '127.0.0.1:[0-9]*' "$work/unit.out" | cut -d: -f2)
isql >/dev/null <<SQL
delete from BioUnits; delete from IndianUnits;
insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (901, '127.0.0.1', '$port', 'Slow Unit', 'YES', 'A12');
commit;
SQL

start_controller_software "$site/data/global/database.fdb" "$work"

PENDREL_TEST_TIME_SCALE=60 "$pendrel" run --home "$site" --headless >"$work/run.out" 2>&1 &
server=$!
within 20 grep -q "Message log" "$work/run.out"
check "the server runs" kill -0 "$server"
# Standard output is no terminal: every message-log line is there, marked for the journal.
messages() { sed -n 's/^<[0-9]>//p' "$work/run.out"; }

# Each simulated minute (a second): the twelve employees clock, in on even
# minutes and out on odd ones; every fifth minute the door schedule changes.
lines=0
for m in $(seq 0 $((minutes - 1))); do
  sleep 1
  mark=I; [ $((m % 2)) -eq 1 ] && mark=O
  batch=""
  for staff in $(seq 1001 1012); do batch+=$(printf '%s%s08%02d01%s\r\n' "$mark" "$dmy" "$m" "$staff"); done
  printf '%s' "$batch" >>"$site/clocks/maindoor.dat"
  lines=$((lines + 12))
  if [ $((m % 5)) -eq 0 ]; then
    isql >/dev/null <<SQL
delete from CLOCK_DOOR_MODES where ICLOCKID = 1;
insert into CLOCK_DOOR_MODES (ICLOCKID, IKEY, DSTART, DEND, ADAYOFWEEK, ITYPE)
  values (1, $m, '1899-12-30 00:00:00', '1899-12-31 00:00:00', '$weekday', $(( (m / 5) % 2 + 1 )));
commit;
SQL
  fi
done
booked() {
  local total=0 n
  for db in employees/emp1 employees/emp2; do
    n=$(echo "select count(*) from EMPACC where DTIMESTAMP >= '2026-03-03 08:00:00' and DTIMESTAMP < '2026-03-03 09:00:00';" |
        isql-fb -q -user SYSDBA "$site/data/global/database.fdb" | tr -dc 0-9)
    total=${n:-0}
  done
  echo "$total"
}
all_booked() { [ ! -s "$site/clocks/maindoor.dat" ] && [ "$(booked)" -eq "$lines" ]; }
within 30 all_booked
check "every clock line is booked ($(booked) access records of $lines lines)" test "$(booked)" -eq "$lines"
# The last schedule (from minute 25) keeps the door closed once the bells are over.
gate_closed() { "$pendrel" door --home "$site" list | awk '$1 == "1"' | grep -q ' 2 closed '; }
check "the door follows its last schedule after the bells" within 15 gate_closed

kill -TERM "$server"; wait "$server"; rc=$?; server=
check "the server shuts down cleanly" test "$rc" -eq 0
messages >"$work/messages"
rang=$(grep -c '^Buzzer started for Main Entrance' "$work/messages")
check "every bell sounded ($rang of $minutes)" test "$rang" -eq "$minutes"
check "and stopped" test "$(grep -c '^Buzzer stopped for Main Entrance' "$work/messages")" -eq "$minutes"
check "no bell waited in vain for the controller software" sh -c "! grep -q '^Unable to set mode for' '$work/messages'"
checks=$(grep -c "^Checking Door Access Modes at $day 08:" "$work/messages")
# A minute tick waits for the jobs before it, so on a busy machine a few come late.
check "the door schedule was checked about every minute ($checks)" test "$checks" -ge $((minutes * 2 / 3))
check "the server set the slow unit's clock" grep -q "setting time for 901" "$work/messages"
# unitsim prints each change of its lock it sees (a short one may pass unseen).
check "the unit is enabled at the end" test "$(grep -E '^unit (disabled|enabled)$' "$work/unit.out" | tail -1)" != "unit disabled"
[ "$failures" -gt 0 ] && { echo "--- messages"; cat "$work/messages"; echo "--- unit"; cat "$work/unit.out"; }
exit $((failures > 0))
