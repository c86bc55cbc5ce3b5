#!/usr/bin/env bash
# A clock file collected late: the demo's Monday files and, in the same run,
# a Tuesday IN of 1001 at the main door followed by a Monday line of 1001
# from the night gate, read after it. The Monday line is earlier than the
# open IN, so it is no OUT: nothing is booked backwards (no negative minutes
# anywhere in pendrel hours), the IN stays open and an action item names
# both times, the file and the line.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }

export PENDREL_TEST_NOW="10/03/2026 09:00:00"
"$pendrel" init --demo "$work/site" >/dev/null
printf 'I100320260800011001\r\n' >>"$work/site/clocks/maindoor.dat"
printf '090320261200100101X\r\n' >>"$work/site/clocks/nightgate.dat"
check "run --once exits 0" sh -c "'$pendrel' run --home '$work/site' --headless --once >'$work/run' 2>&1"
"$pendrel" hours --home "$work/site" --week 09/03/2026 >"$work/week" 2>&1
"$pendrel" hours --home "$work/site" --week 09/03/2026 --csv >"$work/week.csv" 2>&1
check "the late line is shown as a clocking" has '^1001 .*clocking +09/03/2026 +12:00 ' "$work/week"
# (The clock number -1 of the demo's automatic clock-out is no minutes.)
check "no negative minutes anywhere" sh -c "! grep -Ev 'clock -1\"?\$' '$work/week.csv' | grep -Eq '(^|[ ,\"])-[0-9]'"
check "1001's Monday keeps its 513 minutes" has '^1001 .*day +09/03/2026 +08:58 +17:31 +513 ' "$work/week"
check "1001's Tuesday books nothing" sh -c "! grep -Eq '^1001 .*(event|day) +10/03/2026' '$work/week'"
check "1001's week total is Monday's" has '^1001 .* week +09/03/2026 +513 ' "$work/week"
check "the Tuesday IN stays open" has '^1001 .*clocked in +10/03/2026 +08:00 +still clocked in' "$work/week"
check "the action item names staff, both times, file and line" has 'action item .*4: 1001: Clocking at 09/03/2026 12:00 is earlier than the open clock-in at 10/03/2026 08:00: not paired \(file [^)]*/clocks/nightgate.dat, line 5\)' "$work/week"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
