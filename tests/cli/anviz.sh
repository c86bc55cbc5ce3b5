#!/usr/bin/env bash
# "pendrel anviz" against a simulated Anviz unit on a demo site: a unit
# added and listed, its report, its clock, its records imported once into
# the login queue, staff sent as their security on the unit says, the
# unit initialised only when answered Yes, and the refusals of bad input.
set -u
pendrel="$1"
unitsim="$2"
work=$(mktemp -d)
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="01/06/2026 09:00:00"
# Units are always reached on port 5010: this one gets a loopback address of its own.
address=127.0.1.$(( 10 + RANDOM % 200 ))
anviz() { "$pendrel" anviz --home "$work/site" "$@"; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }
queued() { echo "select count(*) from CONTROLLER_LOGIN_INFO where CONTROLLER_NUM = 20001;" | isql | tr -dc 0-9; }
# A value of the unit's state file, by a Python expression over it (s).
state() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$work/unit.state"; }

"$pendrel" init --demo "$work/site" >/dev/null
"$unitsim" anviz --listen "$address:5010" --staff 4 --enrolled 2 --seed 3 --state "$work/unit.state" \
  --pid-file "$work/sim.pid" --record "1001 01/06/2026 08:00:00" --record "1002 01/06/2026 08:10:00" \
  --record "7777 01/06/2026 08:20:00" >"$work/sim.out" 2>&1 &
for _ in $(seq 1 50); do [ -s "$work/sim.pid" ] && break; sleep 0.1; done
sim=$(cat "$work/sim.pid")

anviz list >"$work/out" 2>&1
check "an empty list says how to add a unit" grep -q "pendrel anviz add adds one" "$work/out"
anviz add "$address" --name "Door" >"$work/out" 2>&1
check "add puts the unit in service once it takes real-time mode" grep -qx "Unit 20001 added: in service." "$work/out"
anviz list >"$work/out" 2>&1
check "list shows the unit" grep -Eq "^20001 +$address +5010 +Door +Yes$" "$work/out"

anviz info 20001 >"$work/out" 2>&1
check "info exits 0" test $? -eq 0
check "info reports the unit's own address" grep -Eqx "IP address: [0-9.]+" "$work/out"
check "info reports the staff count" grep -qx "Staff Records: 4" "$work/out"
check "info lists each employee's access" test "$(grep -Ec '^ID No :100[1-4] access (allowed|barred)$' "$work/out")" -eq 4

anviz set-clock all >"$work/out" 2>&1
check "set-clock reports the clock set" grep -qx "Unit 20001 ($address) clock set: done." "$work/out"
offset=$(state 's["clockOffsetSecs"]')
wanted=$(( $(date -d "2026-06-01 09:00:00" +%s) - $(date +%s) ))
check "the unit's clock is the computer's time" test $(( offset - wanted )) -gt -120 -a $(( offset - wanted )) -lt 120

echo "insert into fpAnviz (staffno, aID) values ('1001', '1001'); commit;" | isql
anviz import >"$work/out" 2>&1
check "import exits 0" test $? -eq 0
check "import prints each record with its employee" \
  grep -Eq "^Unit 20001 +ID 1001 +01/06/2026 08:00:00 +1001$" "$work/out"
check "a record of an ID no employee has is shown as such" grep -q "ID 7777 .*(no employee)" "$work/out"
check "import sums up" grep -q "^3 clockings queued from 1 units" "$work/out"
check "the login queue holds the 3 records" test "$(queued)" -eq 3
check "the unit's reply is kept in the day's folder" test -n "$(ls "$work"/site/shared/timedata/01062026/anviz/20001_*.txt 2>/dev/null)"
anviz import >"$work/out" 2>&1
check "a second import queues nothing" grep -q "^0 clockings queued from 1 units" "$work/out"
check "the queue still holds 3" test "$(queued)" -eq 3

isql <<'SQL'
insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, '1005', 'Time Only');
insert into fpAnzSec (Clockid, staffno, aSecurity) values (20001, '1006', 'Time & Access');
commit;
SQL
anviz send-staff 20001 >"$work/out" 2>&1
check "send-staff exits 0" test $? -eq 0
check "send-staff adds the two with rights and deletes the four without" \
  grep -qx "Unit 20001 ($address): 2 employees added or changed, 4 deleted, 0 templates sent." "$work/out"
check "the unit holds 1005 without and 1006 with door access" \
  test "$(state '",".join(x["id"]+":"+str(x["access"]) for x in sorted(s["staff"], key=lambda x: x["id"]))')" = "1005:0,1006:1"
check "the unit shows the forename" test "$(state '[x["name"] for x in s["staff"] if x["id"]=="1006"][0]')" = "Patrick"
anviz staff >"$work/out" 2>&1
check "staff lists the IDs and what the unit holds" grep -Eq "^1006 +1006 +- +- +Time & Access$" "$work/out"

anviz initialise 20001 >"$work/out" 2>&1
check "initialise without --yes is refused" test $? -eq 1
check "the unit keeps its staff without a Yes" test "$(state 'len(s["staff"])')" -eq 2
# On a terminal the question is put to whoever typed the command.
printf 'n\n' | script -qec "'$pendrel' anviz --home '$work/site' initialise 20001" /dev/null >"$work/out" 2>&1
check "on a terminal initialise asks" grep -q "All infomation on unit will be wiped \[y/N\]" "$work/out"
check "and No keeps the unit's staff" test "$(state 'len(s["staff"])')" -eq 2
anviz initialise 20001 --yes >"$work/out" 2>&1
check "initialise --yes wipes the unit" test $? -eq 0 -a "$(state 'len(s["staff"])')" -eq 0 -a "$(state 'len(s["records"])')" -eq 0
check "the unit has the default password" test "$(state 's["password"]')" = 2857

anviz frobnicate >"$work/out" 2>&1
check "an unknown verb exits 2 with the usage" test $? -eq 2
anviz info 20009 >"$work/out" 2>&1
check "an unknown unit is named" test $? -eq 2
check "the refusal says where to look" grep -q '"20009" is not an Anviz unit' "$work/out"
anviz add 10.0.0.300 >"$work/out" 2>&1
check "a bad address is refused" test $? -eq 2

anviz update-from-master >"$work/out" 2>&1
check "update-from-master without a master unit says so and exits 1" \
  test $? -eq 1 -a -n "$(grep 'no Anviz unit is the master' "$work/out")"
anviz offline 20001 >/dev/null 2>&1
anviz import 20001 >"$work/out" 2>&1
check "import of a unit out of service is refused with the way out" grep -q "pendrel anviz online 20001" "$work/out"
anviz online 20001 >/dev/null 2>&1

kill "$sim"; while kill -0 "$sim" 2>/dev/null; do sleep 0.05; done; sim=""
anviz import >"$work/out" 2>&1
check "an import from a unit that is down exits 1" test $? -eq 1
check "and says the unit could not be reached" grep -q "network problem for unit $address" "$work/out"

[ "$failures" -eq 0 ]
