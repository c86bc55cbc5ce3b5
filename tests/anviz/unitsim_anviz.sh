#!/usr/bin/env bash
# Drives "unitsim anviz" as the demo does: bad arguments are refused with a
# message; a unit starts on 127.0.0.21 with a state file, writes its process
# id, answers the text protocol, stops on SIGTERM by that id, and starts
# again on the state it kept (delivered records stay delivered).
set -u
unitsim="$1"
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
check() { # description, then the command
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
refused() { # expected message, then arguments
  local message="$1"; shift
  "$unitsim" "$@" >/dev/null 2>"$work/err" && return 1
  grep -qF -- "$message" "$work/err"
}

check "no --listen" refused 'an anviz unit needs --listen ADDRESS:PORT' anviz
check "a --listen without a port" refused '--listen "127.0.0.21" is not ADDRESS:PORT' anviz --listen 127.0.0.21
check "a --listen that is no address" refused '"localhost" is not an IP address' anviz --listen localhost:5010
check "a port above 65535" refused 'the port is not a number of 0-65535' anviz --listen 127.0.0.21:70000
check "an unknown fault" refused 'unknown fault "explode"' anviz --listen 127.0.0.21:0 --fault explode
check "a zk option" refused '--profile is for zk units' anviz --listen 127.0.0.21:0 --profile tft
check "more enrolled than staff" refused '--enrolled 5 is more than the 4 staff' anviz --listen 127.0.0.21:0 --staff 4 --enrolled 5
check "more staff than the unit holds" refused '--staff 30 is more than the unit holds (10)' anviz --listen 127.0.0.21:0 --staff 30 --capacity 10
check "--help names the anviz kind and its faults" sh -c "\"$unitsim\" --help | grep -q 'unitsim anviz --listen' && \"$unitsim\" --help | grep -q 'slowtemplate=ms'"

start() {
  rm -f "$work/pid"
  "$unitsim" anviz --listen 127.0.0.21:0 --staff 20 --enrolled 20 --records 50 --seed 4 \
    --state "$work/unit.state" --pid-file "$work/pid" >"$work/out" 2>&1 &
  for _ in $(seq 1 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
  pid=$(cat "$work/pid" 2>/dev/null)
  port=$(grep -o '127.0.0.21:[0-9]*' "$work/out" | cut -d: -f2)
}
stop() {
  kill "$pid"
  for _ in $(seq 1 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  [ ! -d "/proc/$pid" ] && pid=""
}
# Sends one command and prints the reply once its last line has come.
ask() { # command, the reply's last text
  python3 - "$port" "$1" "$2" <<'PY'
import socket, sys, time
port, command, end = int(sys.argv[1]), sys.argv[2].encode('latin-1'), sys.argv[3].encode('latin-1')
s = socket.create_connection(('127.0.0.21', port), timeout=3)
s.sendall(command)
reply, deadline = b'', time.time() + 3
while not (end in reply and reply.endswith(b'\r\n')) and end and time.time() < deadline:
    piece = s.recv(4096)
    if not piece:
        break
    reply += piece
sys.stdout.write(reply.decode('latin-1'))
PY
}
lines() { grep -c "$1" "$work/reply"; }

start
check "the pid file names the process" test -n "$pid" -a -d "/proc/$pid"
check "the listening address is printed" grep -q 'unitsim anviz listening on 127.0.0.21:[0-9]* with 20 staff, 40 templates and 50 records (50 not delivered)' "$work/out"
ask '(ID,ygdata)' '(cmd,ygdataend,ok)' >"$work/reply"
check "ygdata lists the 20 staff and their count" test "$(lines '^(ygdata,')" = 20 -a "$(lines '^(cmd,ygdata,ok,20)')" = 1
ask '(ID,kqnewdata)' '(cmd,kqdataend,ok)' >"$work/reply"
check "kqnewdata sends the 50 records" test "$(lines '^(kqdata,')" = 50
ask '( ID,setlanip,10,0,0,21)' '' >/dev/null
ask '(ID,setlangw,10,0,0,1)' '(cmd,setlangw,ok)' >"$work/reply"
check "setlangw is answered ok" grep -q '^(cmd,setlangw,ok)' "$work/reply"
for _ in $(seq 1 20); do grep -q 'unit address changed to 10.0.0.21' "$work/out" && break; sleep 0.1; done
check "a new address is printed" grep -q 'unit address changed to 10.0.0.21' "$work/out"
stop
check "SIGTERM stops it" test -z "$pid"

start
check "it starts again on its state" grep -q '50 records (0 not delivered) (state read from' "$work/out"
ask '(ID,kqnewdata)' '(cmd,kqdataend,ok)' >"$work/reply"
check "delivered records are not sent again" test "$(lines '^(kqdata,')" = 0 -a "$(lines '^(cmd,kqdataend,ok)')" = 1
ask '(ID,syslan)' ')' >"$work/reply"
check "the settings were kept" grep -q '^(cmd,syslan,ok,[^,]*,10.0.0.21,10.0.0.1,' "$work/reply"
stop

[ "$failures" -eq 0 ]
