#!/usr/bin/env bash
# "pendrel access units" on a demo site against a simulated ZK unit and a
# simulated Anviz unit, started and stopped by their process ids: a dry run
# that touches nothing, a run that sends the differences, a run with nothing
# to send, a forced run, a unit that cannot be reached and the refusals.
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
export PENDREL_TEST_NOW="01/06/2026 10:00:00" # a Monday
# Anviz units are always reached on port 5010: this one gets a loopback address of its own.
address=127.0.2.$(( 10 + RANDOM % 200 ))
units() { "$pendrel" access --home "$work/site" units "$@"; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }
count() { echo "$1" | isql | tr -dc 0-9; }
# Runs units with the arguments; passes when the exit code is $1 and the output holds the line $2.
ends() {
  local code="$1" text="$2"; shift 2
  units "$@" >"$work/out" 2>&1
  local rc=$?
  [ "$rc" -eq "$code" ] && grep -qxF -- "$text" "$work/out" || { echo "exit $rc:"; cat "$work/out"; return 1; }
}
unit_says() {
  for _ in $(seq 1 20); do grep -qxF "$1" "$work/zk.out" && return 0; sleep 0.1; done
  cat "$work/zk.out"; return 1
}

"$pendrel" init --demo "$work/site" >/dev/null
"$unitsim" zk --port 0 --users 0 --records 0 --pid-file "$work/zk.pid" >"$work/zk.out" 2>&1 &
for _ in $(seq 1 50); do [ -s "$work/zk.pid" ] && grep -q listening "$work/zk.out" && break; sleep 0.1; done
sims+=("$(cat "$work/zk.pid")")
zk_pid=${sims[-1]}
zk_port=$(grep -o '127.0.0.1:[0-9]*' "$work/zk.out" | cut -d: -f2)
"$unitsim" anviz --listen "$address:5010" --staff 0 --seed 3 --state "$work/anviz.state" \
  --pid-file "$work/anviz.pid" >"$work/anviz.out" 2>&1 &
for _ in $(seq 1 50); do [ -s "$work/anviz.pid" ] && break; sleep 0.1; done
sims+=("$(cat "$work/anviz.pid")")
"$pendrel" anviz --home "$work/site" add "$address" --name Door >/dev/null 2>&1

isql <<SQL
insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (61, '127.0.0.1', '$zk_port', 'Gate', 'YES', 'A12');
insert into fingerPrint (staffno, bioID, Finger0) values ('1001', '01001', '0AFF0AFF');
insert into fingerPrint (staffno, bioID) values ('1002', '01002');
insert into fpAnviz (staffno, aID) values ('1003', '1003');
insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (61, 'B1001', 2, '0');
insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (61, 'B1002', 0, '0');
insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (20001, 'B1003', 1, '0');
insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, LPINREQ) values (61, '1001', 'B1001', 'ALL', 'TRUE', 'FALSE');
insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, LPINREQ) values (61, '1002', 'B1002', 'MONDAY', 'TRUE', 'FALSE');
insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, LPINREQ) values (20001, '1003', 'B1003', 'ALL', 'TRUE', 'FALSE');
commit;
SQL

check "a dry run lists the ZK unit's differences" ends 0 "ZK unit 61 (Gate, 127.0.0.1): dry run, nothing sent" --dry-run
check "a dry run lists who would be added" grep -qxF "  added   1001 Time & Access" "$work/out"
check "a dry run lists the Anviz unit" grep -qF "Anviz unit 20001 (" "$work/out"
check "a dry run lists the Anviz unit's employee" grep -qxF "  added   1003 Time Only" "$work/out"
check "a dry run records nothing" test "$(count 'select count(*) from BioSec;')" -eq 0
check "a dry run leaves no wanted rows" test "$(count 'select count(*) from BioSecTemp;')" -eq 0
check "a dry run touches no unit" sh -c "! grep -q 'unit holds' '$work/zk.out'"

check "a run sends the differences" ends 0 "ZK unit 61 (Gate, 127.0.0.1): done" 
check "the card-less employee without a template is added too" grep -qxF "  added   1002 Access Only" "$work/out"
check "the ZK unit holds both users and the template" unit_says "unit holds 2 users and 1 templates"
check "the record says what the unit holds" test "$(count "select count(*) from BioSec where Clockid = 61 and aSecurity <> 'No Access';")" -eq 2
check "the Anviz unit got its employee" grep -qxF "Anviz unit 20001 (Door, $address): done" "$work/out"
check "the Anviz record says so" test "$(count "select count(*) from fpAnzSec where Clockid = 20001 and aSecurity = 'Time Only';")" -eq 1
check "a second run sends nothing" ends 0 "ZK unit 61 (Gate, 127.0.0.1): done"
check "  ... and lists nobody" sh -c "! grep -q '^  ' '$work/out'"

echo "delete from Accctl where STAFFNO = '1002'; commit;" | isql
check "a forced run sends every allowed employee" ends 0 "ZK unit 61 (Gate, 127.0.0.1): done, forced" --force
check "  ... the unchanged one as changed" grep -qxF "  changed 1001 Time & Access" "$work/out"
check "  ... and removes the one without a rule" grep -qxF "  removed 1002" "$work/out"
check "the ZK unit holds one user" unit_says "unit holds 1 users and 1 templates"

kill "$zk_pid"; wait "$zk_pid" 2>/dev/null
check "an unreachable unit: exit 1" ends 1 "ZK unit 61 (Gate, 127.0.0.1): not reached, tried again next run"
check "--force belongs to units" sh -c "\"$pendrel\" access --home '$work/site' report --force 2>&1 | grep -qF -- '--force and --dry-run go with units only'"
check "units takes no argument" sh -c "\"$pendrel\" access --home '$work/site' units 61 2>&1 | grep -qF 'units takes no arguments'"
check "--help tells of units" sh -c "\"$pendrel\" access --help | grep -qF 'units [--force] [--dry-run]'"
exit $((failures > 0))
