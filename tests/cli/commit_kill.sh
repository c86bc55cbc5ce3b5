#!/usr/bin/env bash
# A stop between a commit and what follows it (the audit records of the
# commit appended to the day's log, the "Clock in/out" action items it
# raises) loses none of them and doubles none: the demo site's run is
# killed right after its first, second, ... commit, run again, and then
# holds the same audit records and clock action items as one uninterrupted
# run, each once.
set -u
pendrel="$1"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="11/03/2026 09:00:00"

make_site() { # the demo site, with the day before the demo's day for its twelve employees
  "$pendrel" init --demo "$1" >/dev/null || return 1
  local main="$1/clocks/maindoor.dat" staff
  { for staff in $(seq 1001 1012); do printf 'I09032026080001%s\r\nO09032026160001%s\r\n' "$staff" "$staff"; done
    cat "$main"; } >"$1/maindoor" && mv "$1/maindoor" "$main"
  # The absence job has a kill test of its own.
  echo "delete from holupd;" | isql-fb -q -user SYSDBA "$1/data/global/database.fdb"
  # The rota import is left out: after a stop between its employee commit
  # and the removal of the period from the web database it imports the
  # period again, replacing the same rows under new audit records (its own
  # tests cover that stop).
  sed -i "s/^Used=.*/Used=0/" "$1/Quintel.ini"
}

clock_items() { # the "Clock in/out" action items of a site, sorted
  echo "select mmessage from actitems where mmessage containing ' Clock in at ' or mmessage containing ' Clock out at ';" |
    isql-fb -q -user SYSDBA "$1/data/central/database.fdb" 2>&1 | grep -E ' Clock (in|out) at ' | sed 's/ *$//' | sort
}
audit_counts() { # records of the day's audit log per kind and dataset
  "$pendrel" audit --home "$1" | cut -d, -f1,6,7 | sort | uniq -c
}

make_site "$work/reference"
"$pendrel" run --home "$work/reference" --headless --once >"$work/reference.out" 2>&1
check "the uninterrupted run exits 0" test $? -eq 0
# A second run recalculates the days the first one's last jobs queued; the
# killed sites get one too.
"$pendrel" run --home "$work/reference" --headless --once >>"$work/reference.out" 2>&1
"$pendrel" audit --home "$work/reference" >"$work/reference.audit"
check "its audit log reads back whole" test $? -eq 0
clock_items "$work/reference" >"$work/reference.items"
check "it raised clock action items" test "$(wc -l <"$work/reference.items")" -ge 20
check "no audit record of it is there twice" test -z "$(sort "$work/reference.audit" | uniq -d)"
audit_counts "$work/reference" >"$work/reference.counts"

# Each round starts from a copy of one fresh site, made at the same path
# (a site names its own folders).
make_site "$work/killed"
mv "$work/killed" "$work/fresh"
stops=0
for k in $(seq 1 40); do
  rm -rf "$work/killed"
  cp -a "$work/fresh" "$work/killed"
  PENDREL_TEST_KILL_AFTER_COMMIT=$k "$pendrel" run --home "$work/killed" --headless --once >"$work/killed.out" 2>&1
  status=$?
  [ "$status" -ne 137 ] && break
  stops=$((stops + 1))
  "$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
  check "after a stop at commit $k the next run exits 0" test $? -eq 0
  "$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
  "$pendrel" audit --home "$work/killed" >"$work/killed.audit"
  check "after a stop at commit $k the audit log reads back whole" test $? -eq 0
  check "after a stop at commit $k no audit record is there twice" test -z "$(sort "$work/killed.audit" | uniq -d)"
  check "after a stop at commit $k the audit records are those of one run" \
    diff "$work/reference.counts" <(audit_counts "$work/killed")
  check "after a stop at commit $k every clock action item is there once" \
    diff "$work/reference.items" <(clock_items "$work/killed")
  check "after a stop at commit $k no commit journal is left" test -z "$(ls -A "$work/killed/journal" 2>/dev/null | grep -v "^daylists")"
done
echo "stopped after each of the first $stops commits"
check "a run has five or more commits to stop after" test "$stops" -ge 5

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
