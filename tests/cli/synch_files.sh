#!/usr/bin/env bash
# "pendrel synch files" and "pendrel synch pending": an administrator lists
# the synch server's files, adds and removes one, and sees what waits in
# them: requests, events, the sections that cannot be used (named with file
# and section) and today's requests that could not be completed. Bad input
# is refused with what was wrong.
set -u
pendrel=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
synch() { "$pendrel" synch --home "$work/site" "$@"; }

export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init --demo "$work/site" >/dev/null

synch files >"$work/out" 2>&1; rc=$?
check "a new site lists no synch file" sh -c "test $rc -eq 0 && grep -q '^0 synch file(s) in .*synchFil.ini\.$' '$work/out'"
synch pending >"$work/out" 2>&1; rc=$?
check "and nothing waits" sh -c "test $rc -eq 0 && grep -q '^0 request(s) and 0 event(s) wait in 0 synch file(s); 0 section(s) cannot be used; 0 request(s) could not be completed today.$' '$work/out'"

cat >"$work/edits.dat" <<'DAT'
[1001%-%09/03/2026]
Weekdate=09/03/2026
submit=10/03/2026 06:55:00
[1002%Event-%7]
Start=09/03/2026 22:00
End=09/03/2026 00:00
Area=Packing
Date=09/03/2026
WeekDate=0
Template=Standard
[1003%-%31/02/2026]
Weekdate=09/03/2026
submit=10/03/2026 06:56:00
DAT
cp "$work/edits.dat" "$work/edits.before"

synch files --add "$work/edits.dat" >"$work/out" 2>&1; rc=$?
check "add lists the file" sh -c "test $rc -eq 0 && grep -q '^Added $work/edits.dat to the synch files.$' '$work/out' && grep -q '^1 synch file(s)' '$work/out'"
check "in synchFil.ini [files] 0" grep -qx "0=$work/edits.dat" "$work/site/synchFil.ini"
(cd "$work" && "$pendrel" synch --home "$work/site" files --add edits.dat) >"$work/out" 2>&1
check "a file listed already (also given relative) is listed once" sh -c "grep -q 'is listed already' '$work/out' && grep -q '^1 synch file(s)' '$work/out'"

synch files --add "$work/none.dat" >/dev/null 2>"$work/err"; rc=$?
check "a file that does not exist is refused, named" sh -c "test $rc -eq 2 && grep -q 'the synch file \"$work/none.dat\" does not exist' '$work/err'"
synch files --remove "$work/none.dat" >/dev/null 2>"$work/err"; rc=$?
check "removing a file not listed is an error" sh -c "test $rc -eq 1 && grep -q 'none.dat is not in the synch files' '$work/err'"
for misuse in "list --add $work/edits.dat" "pending --remove x" "files --add $work/edits.dat --remove x" "files extra"; do
  synch $misuse >/dev/null 2>"$work/err"; rc=$?
  check "synch $misuse is a usage error" sh -c "test $rc -eq 2 && grep -q 'usage: ' '$work/err'"
done

mkdir -p "$work/site/shared/timedata/syncServ/20260310"
printf '[1004%%-%%08/03/2026]\nweekdate=02/03/2026\nsubmit=10/03/2026 05:00:00\n' \
  >"$work/site/shared/timedata/syncServ/20260310/exceptions.dat"
synch pending >"$work/out" 2>&1; rc=$?
check "pending shows the request" sh -c "test $rc -eq 0 && grep -Eq '^1001 +09/03/2026 +09/03/2026 +10/03/2026 06:55:00 +$work/edits.dat$' '$work/out'"
check "pending shows the event, its unknown week as 0" grep -Eq "^1002 +22:00 09/03/2026 +00:00 09/03/2026 +Packing +09/03/2026 +0 +Standard +$work/edits.dat$" "$work/out"
check "pending names the section that cannot be used with its file" grep -q "^$work/edits.dat \[1003%-%31/02/2026\]: the date \"31/02/2026\" is not a date" "$work/out"
check "pending shows today's exceptions" grep -Eq '^1004 +08/03/2026 +02/03/2026 +10/03/2026 05:00:00$' "$work/out"
check "pending counts it all" grep -q '^1 request(s) and 1 event(s) wait in 1 synch file(s); 1 section(s) cannot be used; 1 request(s) could not be completed today.$' "$work/out"
check "pending changes no synch file" cmp -s "$work/edits.dat" "$work/edits.before"

rm "$work/edits.dat"
synch pending >"$work/out" 2>&1
check "a listed file that is gone is named" grep -q "The synch file $work/edits.dat cannot be read (it does not exist)" "$work/out"
synch files >"$work/out" 2>&1
check "and marked missing in the list" grep -q "^$work/edits.dat  (missing)$" "$work/out"
synch files --remove "$work/edits.dat" </dev/null >"$work/out" 2>&1; rc=$?
check "remove without --yes asks and, answered No, keeps the file" sh -c "test $rc -eq 1 && grep -q 'kept (not confirmed' '$work/out' && grep -qx '0=$work/edits.dat' '$work/site/synchFil.ini'"
synch files --remove "$work/edits.dat" --yes >"$work/out" 2>&1; rc=$?
check "remove --yes takes it off" sh -c "test $rc -eq 0 && grep -q '^Removed $work/edits.dat from the synch files.$' '$work/out' && grep -q '^0 synch file(s)' '$work/out'"

"$pendrel" synch --help >"$work/help" 2>&1
check "--help tells of files and pending" sh -c "grep -q 'files  ' '$work/help' && grep -q 'pending  ' '$work/help' && grep -q -- '--add <FILE>' '$work/help'"

[ "$failures" -eq 0 ]
