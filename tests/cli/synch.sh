#!/usr/bin/env bash
# "pendrel synch": an administrator queues a day, lists and deletes it, and
# runs the list; bad input is refused with what was wrong; beside a running
# server the list is the server's, and "run --wait" waits for it to end;
# in debug mode the run dumps the list with its traces.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -TERM "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
synch() { "$pendrel" synch --home "$work/site" "$@"; }
has() { grep -Eq "$1" "$2"; }

# The site is made on Tuesday 10/03/2026; the clock files hold Monday 09/03.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init --demo "$work/site" >/dev/null
"$pendrel" run --home "$work/site" --headless --once >/dev/null 2>&1

synch list >"$work/list" 2>&1
check "list names the columns" has '^Staff No +Date +Week Date$' "$work/list"
synch add 1004 10/03/2026 >"$work/out" 2>&1
check "add queues the day with its week" has '^Queued 1004 on 10/03/2026 \(week of 09/03/2026\)\.$' "$work/out"
check "add marks the staff number" grep -qi '^1004=1' "$work/site/shared/SynchList.ini"
synch list >"$work/list" 2>&1
check "the day is listed" has '^1004 +10/03/2026 +09/03/2026$' "$work/list"
synch add 1004 10/03/2026 >"$work/out" 2>&1
check "a day queued twice is kept once" sh -c "grep -q 'queued already' '$work/out' && test \"\$(grep -c '^1004 ' '$work/list')\" -eq 1"

for misuse in "list --wait 5" "add 1004 11/03/2026 --show-length" "delete 1004 10/03/2026 --wait 5"; do
  synch $misuse >/dev/null 2>"$work/err"; rc=$?
  check "synch $misuse is refused, naming the option that goes with run only" \
    sh -c "test $rc -eq 2 && grep -q -- '--[a-z-]* goes with synch run only, not with ${misuse%% *}' '$work/err'"
done
synch list >"$work/list" 2>&1
check "and queues nothing" sh -c "! grep -q '11/03/2026' '$work/list'"

synch add 9999 10/03/2026 >/dev/null 2>"$work/err"; rc=$?
check "an unknown staff number is refused" sh -c "test $rc -eq 1 && grep -q '9999 is no employee of this site' '$work/err'"
synch add 1004 31/02/2026 >/dev/null 2>"$work/err"; rc=$?
check "a date that does not exist is a usage error" sh -c "test $rc -eq 2 && grep -q '\"31/02/2026\" is not a date' '$work/err'"
synch add 1004 >/dev/null 2>&1; rc=$?
check "a missing date is a usage error" test "$rc" -eq 2
synch delete 1005 10/03/2026 >/dev/null 2>"$work/err"; rc=$?
check "deleting a day that is not queued is an error" sh -c "test $rc -eq 1 && grep -q 'not in the synch list' '$work/err'"

synch add 1005 10/03/2026 >/dev/null 2>&1
synch delete 1005 10/03/2026 >"$work/out" 2>&1
synch list >"$work/list" 2>&1
check "delete takes the day off" sh -c "grep -q 'Deleted 1005 on 10/03/2026' '$work/out' && grep -q '^1004 ' '$work/list' && ! grep -q '^1005 ' '$work/list'"
check "delete clears the mark with the last entry" grep -qi '^1005=0' "$work/site/shared/SynchList.ini"

# Beside a running server the list is the server's.
"$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
check "the server is running" kill -0 "$server"
synch add 1006 10/03/2026 >/dev/null 2>"$work/err"; rc=$?
check "add beside a running server is refused" sh -c "test $rc -eq 1 && grep -q 'a Pendrel server running on this site; stop it' '$work/err'"
synch run >/dev/null 2>"$work/err"; rc=$?
check "run beside a running server is refused" sh -c "test $rc -eq 1 && grep -q 'belongs to process [0-9]* (pendrel)' '$work/err'"
"$pendrel" run --home "$work/site" --headless >/dev/null 2>"$work/err"; rc=$?
check "a second server on the site is refused" sh -c "test $rc -eq 1 && grep -q 'already runs a Pendrel server' '$work/err'"
synch list >"$work/list" 2>&1
check "list still works" has '^1004 +10/03/2026' "$work/list"
synch run --wait 60 >"$work/waited" 2>&1 &
waiting=$!
sleep 1
kill -TERM "$server"; wait "$server"; server=
wait "$waiting"; rc=$?
check "run --wait runs once the server has ended" sh -c "test $rc -eq 0 && grep -Eq '^Recalculated [0-9]+ of [0-9]+ queued day' '$work/waited'"

# Debug mode: the list is dumped with the run's traces.
sed -i 's/^Debug=0/Debug=1/' "$work/site/Quintel.ini"
synch add 1001 09/03/2026 >/dev/null 2>&1
synch run >"$work/out" 2>&1; rc=$?
check "run recalculates the queued day" sh -c "test $rc -eq 0 && grep -q '^Recalculated 1 of 1 queued day(s); 0 wait in the list.$' '$work/out'"
dump=$(find "$work/site/debug" -name 'Synch List.ini' | head -1)
check "the dump holds the list" sh -c "test -n '$dump' && grep -q 'Contains 1 items' '$dump' && grep -q '1001       09/03/2026       09/03/2026' '$dump'"
check "the dump holds the run's traces" grep -q '1001database;. EMP1' "$dump"
synch list >"$work/list" 2>&1
check "the day left the list" has '^0 day\(s\) wait' "$work/list"
check "synch --help tells the actions" sh -c "\"$pendrel\" synch --help | grep -q 'add STAFF dd/mm/yyyy'"
check "pendrel --help lists synch" sh -c "\"$pendrel\" --help | grep -q '^  synch ACTION'"
"$pendrel" frobnicate >/dev/null 2>"$work/err"
listed=$("$pendrel" --help | sed -n '/^Commands/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')
missing=$(for name in $listed; do grep -qw "$name" "$work/err" || echo "$name"; done)
check "the unknown-command message names every command --help lists" sh -c "test -n '$listed' && test -z '$missing' && grep -q 'the commands are init, run, ' '$work/err'"

[ "$failures" -eq 0 ]
