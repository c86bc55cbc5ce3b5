#!/usr/bin/env bash
# "pendrel units list" and "pendrel units read" against a simulated unit
# that keeps its state in a file: the read writes every record once to the
# login queue and erases the unit's log, which stays erased when the unit
# is started again on its state.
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
units() { "$pendrel" units --home "$work/site" "$@"; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }
queued() { echo "select count(*) from CONTROLLER_LOGIN_INFO where CONTROLLER_NUM = 1;" | isql | tr -dc 0-9; }
# Starts the unit on its state file (made from the arguments the first time).
start_unit() {
  rm -f "$work/sim.pid"
  "$unitsim" zk --port "${port:-0}" --state "$work/unit.state" --pid-file "$work/sim.pid" "$@" >"$work/sim.out" 2>&1 &
  for _ in $(seq 1 50); do [ -s "$work/sim.pid" ] && grep -q listening "$work/sim.out" && break; sleep 0.1; done
  sim=$(cat "$work/sim.pid")
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/sim.out" | cut -d: -f2)
}
stop_unit() {
  kill "$sim"
  while kill -0 "$sim" 2>/dev/null; do sleep 0.05; done
  sim=""
}

"$pendrel" init "$work/site" >/dev/null
start_unit --users 3 --records 25
check "the unit started with its records" grep -q "with 3 users, 0 templates and 25 records" "$work/sim.out"
units add --address 127.0.0.1 --port "$port" >/dev/null

units list >"$work/list" 2>"$work/list.err"
check "list exits 0" test $? -eq 0
check "list shows the unit, its transport and the records waiting" \
  grep -Eq "^1 +A10 +127\.0\.0\.1:$port +Yes +tcp +never +25$" "$work/list"

units read >"$work/read" 2>&1
check "read exits 0" test $? -eq 0
check "read says what the unit's read did" \
  grep -qx "Unit 1 (127.0.0.1:$port): 25 records read, 25 rows written, log erased." "$work/read"
check "read prints each row it wrote" test "$(grep -c '^  0000100[0-2] ' "$work/read")" -eq 25
check "the login queue holds the 25 rows" test "$(queued)" -eq 25

units list >"$work/list" 2>"$work/list.err"
check "list shows the log emptied and the time of the read" \
  grep -Eq "^1 +A10 +127\.0\.0\.1:$port +Yes +tcp +01/06/2026 09:00 +0$" "$work/list"

# The unit keeps its erased log across a restart; a second read writes nothing.
stop_unit
start_unit
check "the restarted unit read its state" grep -q "with 3 users, 0 templates and 0 records (state read from" "$work/sim.out"
units read >"$work/read" 2>&1
check "a read of the empty log writes nothing" \
  grep -qx "Unit 1 (127.0.0.1:$port): 0 records read, 0 rows written, log erased." "$work/read"
check "the queue still holds 25 rows" test "$(queued)" -eq 25

units read 5 >"$work/read" 2>"$work/err"
check "read of a unit not in service exits 1" test $? -eq 1
check "and says so" grep -q "unit 5 is not a unit in service" "$work/err"
units read 1 2 >"$work/read" 2>"$work/err"
check "read takes at most one unit number" test $? -eq 2
units list 1 >"$work/read" 2>"$work/err"
check "list takes no unit number" test $? -eq 2

stop_unit
units read 1 >"$work/read" 2>&1
check "a unit that does not answer: exit 1" test $? -eq 1
check "and the unit named" grep -q "^Unit 1 (127.0.0.1:$port): no answer; nothing read" "$work/read"
units list >"$work/list" 2>"$work/list.err"
check "list shows a unit that does not answer" grep -Eq "^1 +A10 .* +no answer$" "$work/list"

"$pendrel" units --help >"$work/help" 2>&1
check "--help describes list and read" sh -c "grep -q '^list ' '$work/help' && grep -q '^read ' '$work/help'"
exit $((failures > 0))
