#!/usr/bin/env bash
# The server as a site administrator runs it: as a service (signals, the
# service manager's notify socket), from cron (--once), with a day's log
# folder it cannot write.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
listener=
trap '[ -n "$server" ] && kill -KILL "$server" 2>/dev/null; [ -n "$listener" ] && kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT
quiet() { "$@" >/dev/null 2>&1; }
. "$(dirname "$0")/checks.sh"
# Waits up to $2 tenths of a second for process $1 to end.
ended_within() { local i; for i in $(seq 1 "$2"); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

"$pendrel" init "$work/site" >/dev/null || { echo "FAILED: init"; exit 1; }
day=$(date +%Y/%m/%d)

# A day's log folder that cannot be written, also by root: /proc, where
# nothing can be made, and a file where the folder should be.
mkdir -p "$work/site/logs/$(dirname "$day")"
for blocker in /proc a-file; do
  if [ "$blocker" = /proc ]; then ln -s /proc "$work/site/logs/$day"; else echo "not a folder" >"$work/site/logs/$day"; fi
  "$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>"$work/run.err" &
  server=$!
  for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
  check "log folder $blocker: a site whose log folder cannot be written starts" grep -q "Message log" "$work/run.out"
  check "log folder $blocker: the trouble goes to standard error once" test "$(grep -c "message log cannot be written in $work/site/logs/$day\|Cannot create the folder $work/site/logs/$day" "$work/run.err")" -eq 1
  kill -TERM "$server"
  check "log folder $blocker: SIGTERM ends it within 10 s" ended_within "$server" 100
  wait "$server"; rc=$?; server=
  check "log folder $blocker: and it exits 0" test "$rc" -eq 0
  rm "$work/site/logs/$day"
done

# SIGHUP reloads the settings in a running server.
"$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>"$work/run.err" &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
log=$(sed -n 's/^Message log: //p' "$work/run.out")
sed -i 's/^clockTime=.*/clockTime=20/' "$work/site/Quintel.ini"
kill -HUP "$server"
for _ in $(seq 1 50); do grep -q "Settings reloaded" "$log" 2>/dev/null && break; sleep 0.1; done
check "SIGHUP reloads the settings and restarts the clock timer" grep -q "Settings reloaded from .*the clock timer now runs every 20 minutes" "$log"
check "the server keeps running after SIGHUP" kill -0 "$server"
kill -TERM "$server"
check "SIGTERM ends it within 10 s" ended_within "$server" 100
wait "$server"; server=

# Under systemd (Type=notify, WatchdogSec=): a fake service manager listens
# on a datagram socket, a path or an abstract one ('@'), and writes each
# message it gets as a line.
listen() { # socket name, output file
  python3 -u -c '
import socket, sys
name, out = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("\0" + name[1:] if name.startswith("@") else name)
open(out, "w").close()
while True:
    message = s.recv(4096).decode()
    with open(out, "a") as f:
        f.write(message + "\n")
' "$1" "$2" &
  listener=$!
  for _ in $(seq 1 50); do [ -e "$2" ] && return; sleep 0.1; done
}
for kind in path abstract other-pid; do
  case $kind in
    path) socket="$work/notify.sock"; watchdog_pid= ;;
    abstract) socket="@pendrel-test-notify-$$"; watchdog_pid= ;;
    other-pid) socket="$work/notify-other.sock"; watchdog_pid=1 ;; # the watchdog is another process's
  esac
  listen "$socket" "$work/notify-$kind"
  NOTIFY_SOCKET="$socket" WATCHDOG_USEC=400000 WATCHDOG_PID="$watchdog_pid" \
    "$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>"$work/run.err" &
  server=$!
  for _ in $(seq 1 300); do grep -q READY=1 "$work/notify-$kind" && break; sleep 0.1; done
  check "notify ($kind): READY=1 once started" test "$(head -1 "$work/notify-$kind")" = READY=1
  sleep 1.5 # the pings come every 200 ms
  pings=$(grep -c '^WATCHDOG=1$' "$work/notify-$kind")
  if [ "$kind" = other-pid ]; then
    check "notify ($kind): no pings for another process's watchdog" test "$pings" -eq 0
  else
    check "notify ($kind): WATCHDOG=1 repeated from the running loop ($pings)" test "$pings" -ge 4
  fi
  check "notify ($kind): no STOPPING=1 while running" test -z "$(grep STOPPING "$work/notify-$kind")"
  kill -TERM "$server"
  check "notify ($kind): SIGTERM ends it within 10 s" ended_within "$server" 100
  wait "$server"; rc=$?; server=
  check "notify ($kind): and it exits 0" test "$rc" -eq 0
  check "notify ($kind): STOPPING=1 on SIGTERM, once" test "$(grep -c '^STOPPING=1$' "$work/notify-$kind")" -eq 1
  check "notify ($kind): nothing reported on standard error" test ! -s "$work/run.err"
  kill "$listener"; wait "$listener" 2>/dev/null; listener=
done
NOTIFY_SOCKET="$work/nobody-listens.sock" "$pendrel" run --home "$work/site" --headless >/dev/null 2>"$work/run.err" &
server=$!
for _ in $(seq 1 300); do grep -q "service manager" "$work/run.err" && break; sleep 0.1; done
check "a notify socket nobody listens on is reported" grep -q "cannot tell the service manager READY=1 through $work/nobody-listens.sock" "$work/run.err"
check "and the server runs on" kill -0 "$server"
kill -TERM "$server"; ended_within "$server" 100; wait "$server"; server=

# Runs from cron: each keeps its lines in its own log and prints them; the
# first run of a new day runs the day change, once.
"$pendrel" init "$work/cron" >/dev/null || { echo "FAILED: init"; exit 1; }
ddmmyyyy=$(date +%d%m%Y)
for n in 0 1; do
  "$pendrel" run --home "$work/cron" --headless --once >"$work/once$n.out" 2>&1; rc=$?
  check "--once run $n exits 0" test "$rc" -eq 0
  check "--once run $n keeps its lines in $n.log" grep -q "Fp clocks skips" "$work/cron/logs/$day/$n.log"
  check "--once run $n prints the lines of its log" \
    cmp -s <(grep -v '^Message log: ' "$work/once$n.out") "$work/cron/logs/$day/$n.log"
done
check "--once runs write no end-of-day files of their own" test ! -e "$work/cron/shared/timedata/$ddmmyyyy/exceptions.txt"
check "--once runs do not shut down like the menu" test -z "$(grep -l 'Shut down selected' "$work"/once*.out)"

tomorrow=$(date -d tomorrow +%d/%m/%Y)
next=$(date -d tomorrow +%d%m%Y)
for n in 0 1; do
  PENDREL_TEST_NOW="$tomorrow 08:0$n:00" "$pendrel" run --home "$work/cron" --headless --once >/dev/null 2>&1
done
check "the first run of the next day runs the day change" test -f "$work/cron/shared/timedata/$next/exceptions.txt"
check "and only the first" test ! -e "$work/cron/shared/timedata/$next/exceptions0.txt"
check "the next day's runs log into the next day's folder" test -f "$work/cron/logs/$(date -d tomorrow +%Y/%m/%d)/1.log"
PENDREL_TEST_NOW="yesterday" "$pendrel" run --home "$work/cron" --once >/dev/null 2>"$work/err"; rc=$?
check "a test clock that is not a date-time is refused" grep -q PENDREL_TEST_NOW "$work/err"

for args in "--version" "run --version" "init --version"; do
  check "pendrel $args names the version and the schema version" \
    grep -Eq '^pendrel [0-9]+\.[0-9]+\.[0-9]+ \(database schema version 6465\)$' <("$pendrel" $args)
done

exit $((failures > 0))
