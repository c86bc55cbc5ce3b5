#!/usr/bin/env bash
# "pendrel run --once" importing the attendance records of a simulated Anviz
# unit, SIGKILLed at ten moments (one in the start-up, nine stepping through
# the unit's import from the moment its reply reached the disk: the rest of
# the exchange's first wait, the copy, the commit, the login queue), then run
# again until it ends: every record the unit handed over is in the login
# queue or booked from it exactly once. The unit keeps its delivered marks in
# its state file, and before each round gets ten new records, so that every
# round has records to lose.
#
# Not covered, because nothing can cover it: the milliseconds between the
# unit sending its reply (it marks the records delivered as it sends them)
# and the reply reaching the copy. A run killed then loses those records;
# no command of the protocol asks a unit for them again.
set -u
pendrel="$1"
unitsim="$2"
work=$(mktemp -d)
sim=""
stop_sim() {
  [ -n "$sim" ] || return 0
  kill "$sim" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$sim" 2>/dev/null || break; sleep 0.05; done
  sim=""
}
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="10/03/2024 09:00:00"
# Units are always reached on port 5010: the unit gets a loopback address of its own.
address=127.0.0.$(( 60 + RANDOM % 150 ))
rounds=10
per_round=10
db="$work/site/data/global/database.fdb"

sql() { echo "$1" | isql-fb -q -user SYSDBA "$db" 2>&1; }
number() { sql "$1" | tr -dc 0-9; }
start_sim() {
  "$unitsim" anviz --listen "$address:5010" --staff 12 --state "$work/unit.state" --pid-file "$work/sim.pid" \
    >"$work/sim.out" 2>&1 &
  for _ in $(seq 1 50); do grep -q listening "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
  sim=$(cat "$work/sim.pid")
}
# Appends new, undelivered records to the unit's state: one every seven
# minutes of 7 March 2024, taking the twelve employees in turn.
add_records() { # round
  python3 - "$work/unit.state" "$1" "$per_round" <<'PY'
import json, sys
path, rnd, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
state = json.load(open(path))
for k in range(n):
    i = rnd * n + k
    minutes = 6 * 60 + 7 * i
    state["records"].append([str(1001 + i % 12), "240307", "%02d%02d00" % (minutes // 60, minutes % 60), False])
json.dump(state, open(path, "w"), indent=1)
PY
}
count_records() { # delivered or all
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1]))["records"]; print(sum(1 for x in r if sys.argv[2] == "all" or x[3]))' \
    "$work/unit.state" "$1"
}
unit_rows() {
  echo $(( $(number "select count(*) from CONTROLLER_LOGIN_INFO where CONTROLLER_NUM = 20001;") +
           $(number "select count(*) from EMPACC where ICLOCKNO = 20001;") ))
}

"$pendrel" init --demo "$work/site" >/dev/null
rm -f "$work/site/clocks/"*.dat "$work/site/clocks/honour.ini"
{
  echo "create table AnvizUnits (  Clockid integer, AIpAddress varchar(20), APort varchar(10), offline varchar(5), AName varchar(100));"
  echo -n "create table fpAnviz (  staffno varchar(20)"
  for f in 0 1 2 3 4 5 6 7 8 9; do echo -n ", Finger$f BLOB SUB_TYPE TEXT SEGMENT SIZE 80"; done
  echo ", ladmin varchar(5), aID varchar(4));"
  echo "create table fpAnzSec (  Clockid integer, staffno varchar(20), aSecurity varchar(20));"
  echo "commit;"
  echo "insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) values (20001, '$address', '5010', 'FALSE', 'Kill');"
  for s in $(seq 1001 1012); do
    echo "insert into fpAnviz (staffno, aID) values ('$s', '$s');"
    echo "insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, '$s', 'Time & Access');"
  done
  echo "commit;"
} | isql-fb -q -user SYSDBA "$db" >/dev/null
"$unitsim" anviz --listen "$address:0" --staff 12 --records 0 --state "$work/unit.state" >/dev/null 2>&1 &
for _ in $(seq 1 50); do [ -s "$work/unit.state" ] && break; sleep 0.05; done
kill $! 2>/dev/null
wait $! 2>/dev/null

# The first kill falls in the start-up, before any unit is asked; the
# others from the moment the unit's reply is in its copy on, 90 ms later
# each time.
pending="$work/site/shared/timedata/anviz-pending"
# Whether a copy that was not there before the run (a run killed earlier
# may have left one) holds the unit's reply.
new_part() { # the pending files before the run
  local f
  for f in "$pending"/*.part; do
    [ -s "$f" ] && ! grep -qxF "$(basename "$f")" <<<"$1" && return 0
  done
  return 1
}
kills=0
for round in $(seq 0 $((rounds - 1))); do
  stop_sim
  add_records "$round"
  start_sim
  before=$(ls "$pending" 2>/dev/null)
  "$pendrel" run --home "$work/site" --headless --once >>"$work/runs.out" 2>&1 &
  child=$!
  if [ "$round" -eq 0 ]; then
    moment="50 ms after the start"
    ( sleep 0.05; kill -KILL "$child" 2>/dev/null ) &
  else
    offset_ms=$(( (round - 1) * 90 ))
    moment="${offset_ms} ms after the reply reached its copy"
    ( for _ in $(seq 1 2000); do new_part "$before" && break; sleep 0.005; done
      sleep "0.$(printf %03d "$offset_ms")"; kill -KILL "$child" 2>/dev/null ) &
  fi
  killer=$!
  wait "$child" 2>/dev/null
  status=$?
  kill "$killer" 2>/dev/null
  wait "$killer" 2>/dev/null
  [ "$status" -eq 137 ] && kills=$((kills + 1))
  sleep 0.1 # the unit writes its state within 50 ms of a change
  echo "round $round: killed $moment (status $status); $(count_records delivered) of $(count_records all) records" \
    "handed over, $(unit_rows) rows in the database, $(ls "$pending" 2>/dev/null | wc -l) copies pending"
done
# A run can end before its kill (the later moments fall after a quick
# commit); those rounds still check that nothing is booked twice.
check "killed at least 6 of the $rounds runs ($kills)" test "$kills" -ge 6

ended=1
for _ in 1 2 3; do
  "$pendrel" run --home "$work/site" --headless --once >>"$work/runs.out" 2>&1 && { ended=0; break; }
done
check "a last run ends well" test "$ended" -eq 0
stop_sim
total=$((rounds * per_round))
check "the unit handed over all $total records" test "$(count_records delivered)" -eq "$total"
check "no copy is left pending" test -z "$(ls "$work/site/shared/timedata/anviz-pending" 2>/dev/null)"
check "every record is in the database" test "$(unit_rows)" -eq "$total"
q="select STAFFNO, DTIMESTAMP, count(*) from EMPACC where ICLOCKNO = 20001 group by 1, 2 having count(*) > 1;"
check "no record booked twice" test -z "$(sql "$q" | tr -d '[:space:]')"
q="select EMP_NUM, CONTROLLER_TS, count(*) from CONTROLLER_LOGIN_INFO where CONTROLLER_NUM = 20001 group by 1, 2 having count(*) > 1;"
check "no record queued twice" test -z "$(sql "$q" | tr -d '[:space:]')"
# Each record's own time, once: the booked and the queued ones together.
expected=$(python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["records"]:
    print("%s %s" % (r[0], "20%s-%s-%s %s:%s:%s" % (r[1][0:2], r[1][2:4], r[1][4:6], r[2][0:2], r[2][2:4], r[2][4:6])))' "$work/unit.state" | sort)
actual=$( { sql "select trim(STAFFNO) || ' ' || cast(DTIMESTAMP as varchar(30)) from EMPACC where ICLOCKNO = 20001;";
            sql "select trim(EMP_NUM) || ' ' || cast(CONTROLLER_TS as varchar(30)) from CONTROLLER_LOGIN_INFO where CONTROLLER_NUM = 20001;"; } |
          grep -E '^ *[0-9]+ 20' | sed -E 's/^ *//; s/ *$//; s/\.0000$//' | sort)
check "the database holds exactly the unit's records" diff <(echo "$expected") <(echo "$actual")
exit $((failures > 0))
