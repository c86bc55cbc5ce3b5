#!/usr/bin/env bash
# The README's "Your own site in ten minutes", run exactly as it is printed:
# the indented command lines between its walkthrough markers, in an empty
# folder with the program as "pendrel". The hours it ends with are the ones
# worked out by hand in the README's table.
set -u
pendrel="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }

sed -n '/^<!-- walkthrough -->$/,/^<!-- \/walkthrough -->$/p' "$readme" | sed -n 's/^    //p' >"$work/commands.sh"
check "the README holds the walkthrough" has '^pendrel hours --home mysite --week 09/03/2026$' "$work/commands.sh"
mkdir "$work/bin" "$work/run"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$pendrel" >"$work/bin/pendrel"
chmod +x "$work/bin/pendrel"

# The day clocked is Monday 09/03/2026; the run is on the Tuesday morning.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
(cd "$work/run" && PATH="$work/bin:$PATH" bash -e -u "$work/commands.sh") >"$work/out" 2>&1
rc=$?
check "every command of the walkthrough succeeds" test "$rc" -eq 0
[ "$rc" -eq 0 ] || cat "$work/out"
check "the three employees are imported" has 'staff.csv: 3 added, 0 updated, 0 unchanged\.$' "$work/out"
check "the run reports no unknown employee or missing template" sh -c "! grep -Eiq 'has no template|INVALID DATABASE|Unable to synch|does not exist' '$work/out'"
check "101 08:58-17:31 is 513 minutes" has '^101 .*day +09/03/2026 +08:58 +17:31 +513' "$work/out"
check "102's lunch gap leaves 450" has '^102 .*day +09/03/2026 +09:00 +17:00 +450' "$work/out"
check "103 07:30-19:00 is 690" has '^103 .*day +09/03/2026 +07:30 +19:00 +690' "$work/out"
check "101's last 63 minutes are paid as OT1" has '^101 .*event +09/03/2026 +16:28 +17:31 +63 +Work, OT1' "$work/out"
check "101's first 450 minutes are basic" has '^101 .*event +09/03/2026 +08:58 +16:28 +450 +Work, BASIC' "$work/out"
week() { # staff, minutes, basic, OT1, OT2, OT3
  grep -Eq "^$1 .* week +09/03/2026 .* $2 +hours $3, OT1 $4, OT2 $5, OT3 $6, morning OT 0\$" "$work/out"
}
check "101's week: 513 = 450 basic + 63 OT1" week 101 513 450 63 0 0
check "102's week: 450, all basic" week 102 450 450 0 0 0
check "103's week: 690 = 450 basic + 120 OT1 + 60 OT2 + 60 OT3" week 103 690 450 120 60 60

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
