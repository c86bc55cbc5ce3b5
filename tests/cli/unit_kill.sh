#!/usr/bin/env bash
# "pendrel run --once" over a simulated ZK unit holding 20,000 records,
# SIGKILLed at many points (in the unit read, its commit and erase, and the
# login import that follows) and started again: every record of the unit is
# written to the login queue and booked exactly once, as one uninterrupted
# run on a copy of the site books them, and whenever the unit's log is found
# erased, every row of its read was committed before.
#
# The unit's 500 users are 12 employees' fingerprint IDs and 488 IDs no
# employee has (each logged "Access denied recorded, no employee number
# found." and written nowhere): about 500 of the records become clockings,
# so that the login import, which books one clocking at a time, leaves a
# run short enough for many kill points.
set -u
pendrel="$1"
unitsim="$2"
work=$(mktemp -d)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="01/06/2023 09:00:00"
records=20000
budget_s=${UNIT_KILL_BUDGET_S:-80}

sql() { # site, statement
  echo "$2" | isql-fb -q -user SYSDBA "$work/$1/data/global/database.fdb" 2>&1
}
number() { sql "$1" "$2" | tr -dc 0-9; }
# Records left on a site's unit, as its state file says.
on_unit() { python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["log"]))' "$work/$1.state"; }
# Rows of the unit's reads so far: still queued, or booked as access records.
rows_of_unit() {
  echo $(( $(number "$1" "select count(*) from CONTROLLER_LOGIN_INFO where CONTROLLER_NUM = 901;") +
           $(number "$1" "select count(*) from EMPACC where ICLOCKNO = 901;") ))
}

for site in killed reference; do
  "$pendrel" init --demo "$work/$site" >/dev/null
  rm -f "$work/$site/clocks/"*.dat "$work/$site/clocks/honour.ini"
  "$unitsim" zk --port 0 --users 500 --records "$records" --seed 7 --fault bandwidth=400000 --state "$work/$site.state" \
    --pid-file "$work/$site.pid" >"$work/$site.sim" 2>&1 &
  for _ in $(seq 1 50); do grep -q listening "$work/$site.sim" 2>/dev/null && break; sleep 0.1; done
  sims+=("$(cat "$work/$site.pid")")
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/$site.sim" | cut -d: -f2)
  sql "$site" "alter table fingerPrint add bioID varchar(10); commit;" >/dev/null
  {
    echo "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (901, '127.0.0.1', '$port', 'ZK', 'YES', 'A12');"
    for s in $(seq 1001 1012); do
      echo "insert into fingerPrint (staffno, bioID) values ('$s', '0$s');"
      echo "insert into BioSec (Clockid, staffno, aSecurity) values (901, '$s', 'Time');"
    done
    echo "commit;"
  } | isql-fb -q -user SYSDBA "$work/$site/data/global/database.fdb"
done
check "the unit holds $records records" test "$(on_unit killed)" -eq "$records"

started=$(date +%s%N)
"$pendrel" run --home "$work/reference" --headless --once >"$work/reference.out" 2>&1
check "the uninterrupted run exits 0" test $? -eq 0
span_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "the uninterrupted run took ${span_ms} ms"
expected=$(number reference "select count(*) from EMPACC where ICLOCKNO = 901;")
check "the uninterrupted run booked the unit's rows" test "${expected:-0}" -gt 300
check "and erased the unit's log" test "$(on_unit reference)" -eq 0

# Kill points: while the log is on the unit they step 200 ms later each
# time from half a second on, through the start-up, the read (the unit
# sends 400 kB/s, so its 800 kB take two seconds), the commit and the
# erase; once the log is erased they fall anywhere in the run (the import).
kills=0
step_ms=500
erased_at_kill=0
bad_erase=0
deadline=$(( $(date +%s) + budget_s ))
for round in $(seq 1 200); do
  [ "$kills" -ge 20 ] && break
  [ "$(date +%s)" -ge "$deadline" ] && break
  if [ "$(on_unit killed)" -gt 0 ]; then
    delay_ms=$step_ms
  else
    delay_ms=$(( 100 + (RANDOM * 32768 + RANDOM) % span_ms ))
  fi
  "$pendrel" run --home "$work/killed" --headless --once >"$work/killed.run" 2>&1 &
  child=$!
  ( sleep "$(( delay_ms / 1000 )).$(printf %03d $(( delay_ms % 1000 )))"; kill -KILL "$child" 2>/dev/null ) &
  killer=$!
  wait "$child" 2>/dev/null
  status=$?
  kill "$killer" 2>/dev/null
  wait "$killer" 2>/dev/null
  cat "$work/killed.run" >>"$work/killed.out"
  [ "$status" -eq 137 ] || continue
  kills=$((kills + 1))
  step_ms=$((step_ms + 200))
  sleep 0.2 # the simulator writes its state within 50 ms of a change
  left=$(on_unit killed)
  rows=$(rows_of_unit killed)
  if [ "$left" -eq 0 ]; then
    erased_at_kill=$((erased_at_kill + 1))
    # Erased: every row of the read was committed first.
    [ "$rows" -ge "$expected" ] || bad_erase=$((bad_erase + 1))
  elif [ "$left" -ne "$records" ]; then
    bad_erase=$((bad_erase + 1))
  fi
  echo "kill $kills after ${delay_ms} ms: $left records on the unit, $rows rows of it in the database"
done
echo "killed $kills times, $((kills - erased_at_kill)) of them with the log still on the unit"
check "killed 8 times or more" test "$kills" -ge 8
check "the log was never erased before its rows were committed" test "$bad_erase" -eq 0

"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
check "the last run exits 0" test $? -eq 0
"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
check "the unit's log is erased" test "$(on_unit killed)" -eq 0
check "the queue is empty" test "$(number killed "select count(*) from CONTROLLER_LOGIN_INFO;")" -eq 0
check "as many access records of the unit as the uninterrupted run" \
  test "$(number killed "select count(*) from EMPACC where ICLOCKNO = 901;")" -eq "$expected"
q="select staffno, dtimestamp, count(*) from EMPACC where ICLOCKNO = 901 group by 1, 2 having count(*) > 1;"
check "no record booked twice" test -z "$(sql killed "$q" | tr -d '[:space:]')"
q="select staffno, dtimestamp, laccessgranted from EMPACC where ICLOCKNO = 901 order by 1, 2;"
check "the same access records as the uninterrupted run" diff <(sql reference "$q") <(sql killed "$q")
empsql() { # site, database, statement
  echo "$3" | isql-fb -q -user SYSDBA "$work/$1/data/$2/database.fdb" 2>&1
}
for db in employees/emp1 employees/emp2; do
  # Minutes per employee and day: a day booked in several runs may split
  # its overtime where one run books it whole, but never counts a clocking twice.
  for q in "select staffno, devent, sum(ieventmins) from temphrs group by 1, 2 order by 1, 2;" \
           "select staffno, din from tempclk order by 1;"; do
    check "$db: the killed runs' hours are the uninterrupted run's: $q" \
      diff <(empsql reference "$db" "$q") <(empsql killed "$db" "$q")
  done
done
hours=$(empsql killed employees/emp1 "select count(*) from temphrs;" | tr -dc 0-9)
check "hours were booked" test "${hours:-0}" -gt 50
exit $((failures > 0))
