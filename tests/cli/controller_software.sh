# Sourced by the tests that need the suite's controller software beside the
# server: one isql session on the site's Global-Work database that applies
# every pending door mode twenty times a second.
#   start_controller_software DATABASE FOLDER   (FOLDER holds its fifo)
#   stop_controller_software
controller_software=
controller_isql=
start_controller_software() {
  local fifo="$2/controller.fifo"
  rm -f "$fifo"
  mkfifo "$fifo"
  isql-fb -q -user SYSDBA "$1" <"$fifo" >/dev/null 2>&1 &
  controller_isql=$!
  while :; do
    echo "update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0 where DOOR_OVERRIDE_MODIFIED = 1; commit;"
    sleep 0.05
  done >"$fifo" &
  controller_software=$!
}
stop_controller_software() {
  if [ -n "$controller_software" ]; then
    kill "$controller_software" 2>/dev/null
    wait "$controller_software" 2>/dev/null
    wait "$controller_isql" 2>/dev/null # ends with its input
    controller_software=
    controller_isql=
  fi
}
