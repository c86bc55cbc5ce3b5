#!/usr/bin/env bash
# "pendrel rota": the NCHD rota periods queued in the web database, a good
# one with its days and events, a refused one with its reason; read only.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="09/03/2026 18:00:00"

"$pendrel" init --demo "$work/site" >/dev/null
# Only [web] Used decides whether the server imports; rota reads either way.
sed -i "s/^Used=.*/Used=0/" "$work/site/Quintel.ini"
web="$work/site/data/web/database.fdb"
check "init makes the web database" test -f "$web"
# The web application's rows: 1001 (an employee of EMP1) and 9999 (no such employee).
isql-fb -q -ch UTF8 -user SYSDBA "$web" >"$work/isql.out" 2>&1 <<'SQL'
insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values ('1001', '2026-03-09', false);
insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values ('9999', '2026-03-16', true);
insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A9, A10, A20) values ('1001', '2026-03-09', 1, 'X', 'A', 'XO');
insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A22) values ('1001', '2026-03-10', 0, '½½C');
insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A9) values ('9999', '2026-03-16', 0, 'X');
commit;
SQL
check "the rows go in" test ! -s "$work/isql.out"
queued() { echo "select count(*) from NCHDWORK;" | isql-fb -q -user SYSDBA "$web" | grep -Eo '[0-9]+' | tail -1; }
before=$(queued)

"$pendrel" rota --home "$work/site" >"$work/list" 2>"$work/list.err"; rc=$?
check "rota exits 0" test "$rc" -eq 0
check "[web] Used off is said" grep -q "\[web\] Used is off" "$work/list.err"
check "the good period: 2 days, 6 events, its database, ready" \
  grep -Eq '^1001 +09/03/2026 +4 +2 +6 +EMP1 +ready$' "$work/list"
check "the refused period names why" \
  grep -Eq '^9999 +16/03/2026 +5 +0 +0 +refused: staff number 9999 has no employee database \(t_hrLnk\)$' "$work/list"

"$pendrel" rota --home "$work/site" --staff 1001 --show >"$work/show" 2>/dev/null
check "--show: the worked hour" grep -Eq '09/03/2026 +MONDAY +09:00-10:00 +Normal Hours +Basic +break False, holiday False' "$work/show"
check "--show: on call within the allowance of 0.5, then beyond" \
  sh -c "grep -Eq '20:00-20:30 +Off -Site +1.5' '$work/show' && grep -Eq '20:30-21:00 +Off -Site +.5 ' '$work/show'"
check "--show: the split code's worked half" grep -Eq '10/03/2026 +TUESDAY +22:00-22:30 +Normal Hours +Basic' "$work/show"
check "--staff: only that staff number" sh -c "! grep -q '^9999' '$work/show'"

check "nothing was taken off the queue" test "$(queued)" = "$before"

"$pendrel" rota --home "$work/site" --staff 4242 >"$work/none" 2>/dev/null
check "a staff number with nothing queued" grep -qx "No rota period of 4242 is queued." "$work/none"
"$pendrel" rota --home "$work/site" extra >/dev/null 2>&1; rc=$?
check "a stray argument is a usage error" test "$rc" -eq 2
exit $((failures > 0))
