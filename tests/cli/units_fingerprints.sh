#!/usr/bin/env bash
# "pendrel units send-fingerprints" on a fresh site against simulated units
# started and stopped by their process ids: one unit, every unit, a full
# send, the refusals and a unit that cannot be reached.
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
units() { "$pendrel" units --home "$work/site" "$@"; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }
# Runs units with the arguments; passes when the exit code is $1 and
# standard output and error hold the text $2.
ends() {
  local code="$1" text="$2"; shift 2
  units "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" -eq "$code" ] && cat "$work/out" "$work/err" | grep -qF -- "$text" || { echo "exit $rc:"; cat "$work/out" "$work/err"; return 1; }
}
# Starts a simulated unit with the arguments; sets port to its port.
start_unit() {
  local name="$1"; shift
  "$unitsim" zk --port 0 --records 0 --pid-file "$work/$name.pid" "$@" >"$work/$name.out" 2>&1 &
  for _ in $(seq 1 50); do [ -s "$work/$name.pid" ] && grep -q listening "$work/$name.out" && break; sleep 0.1; done
  sims+=("$(cat "$work/$name.pid")")
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/$name.out" | cut -d: -f2)
}
# Waits up to 2 seconds for a line of a unit's output.
unit_says() {
  for _ in $(seq 1 20); do grep -qxF "$2" "$work/$1.out" && return 0; sleep 0.1; done
  cat "$work/$1.out"; return 1
}

"$pendrel" init "$work/site" >/dev/null
start_unit enrolled --users 3 --enrolled 2 --fingers 3 --template-bytes 700
check "unitsim enrols templates for the first users" grep -q "with 3 users, 6 templates and 0 records" "$work/enrolled.out"
check "unitsim refuses more enrolled users than users" sh -c "timeout 5 \"$unitsim\" zk --port 0 --users 2 --enrolled 3 2>&1 | grep -qF -- '--enrolled 3 is more than the 2 users'"
start_unit b --users 1
port_b=$port
pid_b=${sims[-1]}
isql <<SQL
insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ONLINE, ATYPE) values (61, '127.0.0.1', '$port_b', 'YES', 'A12');
insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ONLINE, ATYPE) values (62, '127.0.0.1', '$port_b', 'No', 'A12');
insert into fingerPrint (staffno, bioID, Finger0) values ('E1', '01000', '0AFF0AFF');
insert into fingerPrint (staffno, bioID, Finger1) values ('E2', '01001', 'c0ffee');
insert into BioSec (Clockid, staffno, aSecurity) values (61, 'E1', 'Full');
insert into BioSec (Clockid, staffno, aSecurity) values (61, 'E2', 'Full');
insert into FPUpdate (staffno, iKey, iFinger, dupdate) values ('E1', 1, 0, current_timestamp);
insert into FPUpdate (staffno, iKey, iFinger, dupdate) values ('E2', 2, 1, current_timestamp);
commit;
SQL

check "one unit: the changes are sent" ends 0 "Unit 61: fingerprints sent; the next send starts from" send-fingerprints 61
check "the message lines show each finger" grep -qF "Update OK: User=E2,id=1001 FP=1" "$work/err"
check "the unit holds both users and their templates" unit_says b "unit holds 2 users and 2 templates"
check "the unit's stamp is in clocks.ini" sh -c "grep -A1 -x '\[61\]' '$work/site/shared/clocks.ini' | grep -q '^Updated='"
check "every unit in service" ends 0 "Unit 61: fingerprints sent" send-fingerprints all
check "a unit out of service is not in the list" sh -c "! grep -q 'Unit 62' '$work/out'"
check "a full send" ends 0 "Unit 61: fingerprints sent" send-fingerprints all --full

check "a unit out of service is refused" ends 1 'unit 62 is not in service (Online "No"); nothing was sent' send-fingerprints 62
check "a unit of no table is refused" ends 1 "unit 99 is not in BioUnits" send-fingerprints 99
check "a unit number that is no number is a usage error" ends 2 '"x" is not a unit number' send-fingerprints x
check "send-fingerprints needs its unit" ends 2 "send-fingerprints needs one unit number" send-fingerprints
check "--full belongs to send-fingerprints" ends 2 "delete does not take --full" delete 61 --full

kill "$pid_b"; wait "$pid_b" 2>/dev/null
check "an unreachable unit is reported, exit 1" ends 1 "Unit 61: not reached; nothing sent, its send stamp kept" send-fingerprints 61
check "units --help names the verb" sh -c "\"$pendrel\" units --help | grep -q 'send-fingerprints (N|all) \[--full\]'"
exit $((failures > 0))
