#!/usr/bin/env bash
# "pendrel units" on a fresh site: adding, editing and deleting units of the
# unit list, the refusals of bad input (nothing written), and the card test
# against simulated units started and stopped by their process ids.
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
# The IndianUnits rows as "number address port" lines.
rows() {
  echo "select Clockid, AIpAddress, APort from IndianUnits order by Clockid;" | isql |
    awk 'NF == 3 && $1 ~ /^[0-9]+$/ { print $1, $2, $3 }'
}
# Runs units with the arguments; passes when the exit code is $1 and
# standard error holds the text $2.
refused() {
  local code="$1" text="$2"; shift 2
  units "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" -eq "$code" ] && grep -qF -- "$text" "$work/err" || { echo "exit $rc:"; cat "$work/err"; return 1; }
}
# Starts a simulated unit with the arguments; sets port to its port.
start_unit() {
  local name="$1"; shift
  "$unitsim" zk --port 0 --users 0 --records 0 --pid-file "$work/$name.pid" "$@" >"$work/$name.out" 2>&1 &
  for _ in $(seq 1 50); do [ -s "$work/$name.pid" ] && grep -q listening "$work/$name.out" && break; sleep 0.1; done
  sims+=("$(cat "$work/$name.pid")")
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/$name.out" | cut -d: -f2)
}

"$pendrel" init "$work/site" >/dev/null
echo "insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ONLINE, ATYPE) values (30, '10.0.0.30', '4370', 'YES', 'A12'); commit;" | isql

check "add numbers the first unit 1" sh -c "\"$pendrel\" units --home '$work/site' add --address 10.0.0.5 | grep -qx 'Unit 1 added.'"
check "add takes a port and a number" sh -c "\"$pendrel\" units --home '$work/site' add --address 10.0.0.6 --port 4371 --number 7 | grep -qx 'Unit 7 added.'"
check "the table holds both, 4370 by default" test "$(rows | tr '\n' ';')" = "1 10.0.0.5 4370;7 10.0.0.6 4371;"
check "the adds are in the audit log" sh -c "\"$pendrel\" audit --home '$work/site' | grep -ci 'indianunits\|fpclocks' | grep -qx 2"

before=$(rows)
check "a bad address is refused, naming it" refused 1 'IP address "10.0.0.256"' add --address 10.0.0.256
check "an address that is a name is refused" refused 1 'IP address "unit7.local"' add --address unit7.local
check "a port out of range is refused, naming it" refused 1 'port "70000"' add --address 10.0.0.8 --port 70000
check "a port that is no number is refused" refused 1 'port "43x"' add --address 10.0.0.8 --port 43x
check "a number in use is refused" refused 1 'unit number 7 is taken' add --address 10.0.0.8 --number 7
check "a number of BioUnits is refused" refused 1 'unit number 30 is taken' add --address 10.0.0.8 --number 30
check "a number that is no number is refused" refused 1 'unit number "x"' add --address 10.0.0.8 --number x
check "add without an address is a usage error" refused 2 'add needs the unit'"'"'s --address' add --port 4370
check "edit with a bad port is refused" refused 1 'port "0"' edit 7 --port 0
check "a BioUnits unit is not edited here" refused 1 'BioUnits' edit 30 --port 5000
check "an unknown unit is not edited" refused 1 'no unit number 9' edit 9 --port 5000
check "nothing was written by the refusals" test "$(rows)" = "$before"

check "edit changes the port and keeps the address" sh -c "\"$pendrel\" units --home '$work/site' edit 7 --port 5005 | grep -qx 'Unit 7 changed.'"
check "the table shows the new port" test "$(rows | tr '\n' ';')" = "1 10.0.0.5 4370;7 10.0.0.6 5005;"
check "edit without a field is a usage error" refused 2 'edit needs --address, --port or both' edit 7
check "edit without a number is a usage error" refused 2 'edit needs one unit number' edit --port 1

check "delete without --yes takes the safe answer" refused 1 'was answered No' delete 7
check "the refusal says how to delete" grep -qF 'pendrel units delete 7 --yes' "$work/err"
check "the question is in the message log" grep -qF 'Are you sure you wish to delete this Clock (answered No)' "$work/err"
check "the unit is still there" test "$(rows | wc -l)" -eq 2
check "a BioUnits unit is not deleted" refused 1 'BioUnits' delete 30 --yes
check "delete --yes deletes" sh -c "\"$pendrel\" units --home '$work/site' delete 7 --yes 2>/dev/null | grep -qx 'Unit 7 deleted.'"
check "one unit is left" test "$(rows | tr '\n' ';')" = "1 10.0.0.5 4370;"
check "delete does not take --port" refused 2 'delete does not take --port' delete 1 --port 3

start_unit good
check "the simulated unit is running" kill -0 "${sims[0]}"
units card-test --port "$port" >"$work/out" 2>"$work/err"
check "card-test against a unit passes" grep -qx "Card test passed: user 489 with card 1234567890 written to the test unit 127.0.0.1:$port." "$work/out"
check "the connect and disconnect lines are logged" sh -c "grep -q 'Connected Unit 127.0.0.1$' '$work/err' && grep -q 'Disconnected Unit.$' '$work/err'"
printf '[Bio]\nunits=1\n[ZK]\nTestUnit=127.0.0.1:%s\n' "$port" >"$work/site/shared/bio.ini"
check "card-test takes the test unit from bio.ini" sh -c "\"$pendrel\" units --home '$work/site' card-test 2>/dev/null | grep -q '^Card test passed'"

start_unit refusing --fault code=2001@8
check "a unit that refuses the user fails the test" refused 1 "the test unit 127.0.0.1:$port refused user 489" card-test --port "$port"
kill "${sims[1]}"; wait "${sims[1]}" 2>/dev/null
check "an unreachable unit fails the test" refused 1 "the test unit 127.0.0.1:$port could not be reached" card-test --port "$port"
check "card-test checks its address" refused 1 'IP address "1.2.3"' card-test --address 1.2.3

check "an unknown verb is a usage error" refused 2 'unknown verb "explode"' explode
check "units --help names the verbs" sh -c "\"$pendrel\" units --help | grep -q 'card-test' && \"$pendrel\" units --help | grep -q 'delete N'"
check "the program's help lists units" sh -c "\"$pendrel\" --help | grep -q 'units VERB'"
"$pendrel" units --home "$work/nowhere" add --address 10.0.0.9 >/dev/null 2>&1; rc=$?
check "a folder that is not a site is refused" test "$rc" -eq 1
exit $((failures > 0))
