#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what it holds:
# its files, its dependencies and maintainer scripts, a unit file systemd
# accepts, and a program that makes and runs a site once installed.
set -u
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet() { "$@" >/dev/null 2>&1; }
. "$(dirname "$0")/checks.sh"

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1
fi
deb=$(ls "$work"/out/pendrel_*.deb 2>/dev/null | head -1)
check "make package builds a .deb" test -f "$deb"

dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/files"
printf '%s\n' ./usr/bin/pendrel ./usr/lib/systemd/system/pendrel.service ./usr/share/doc/pendrel/README.md \
  ./usr/share/man/man1/pendrel.1.gz | sort >"$work/expected"
check "the package holds the program, its manual page, the unit and the README, nothing else" diff "$work/expected" "$work/files"

dpkg-deb -f "$deb" Depends >"$work/depends"
for package in firebird3.0-server-core libqt6sql6-ibase libfbclient2 libqt6core6 adduser; do
  check "the package depends on $package" grep -q "\b$package\b" "$work/depends"
done
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  check "the package has its $script script" test -x "$work/control/$script"
done
check "postinst makes the system user" grep -q 'adduser --system --group' "$work/control/postinst"
for script in postinst prerm postrm; do
  check "$script is valid shell" sh -n "$work/control/$script"
done

dpkg-deb -x "$deb" "$work/root"
check "the manual page lists every command" sh -c "zcat '$work/root/usr/share/man/man1/pendrel.1.gz' | grep -q '^synch ACTION'"
unit="$work/root/usr/lib/systemd/system/pendrel.service"
check "the unit runs the headless server on /var/lib/pendrel" \
  grep -qx 'ExecStart=/usr/bin/pendrel run --headless --home /var/lib/pendrel' "$unit"
check "the unit runs as the system user" grep -qx 'User=pendrel' "$unit"
check "the unit stops with SIGTERM" grep -qx 'KillSignal=SIGTERM' "$unit"
check "the unit reloads with SIGHUP" grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$unit"
check "the unit restarts on failure" grep -qx 'Restart=on-failure' "$unit"
if command -v systemd-analyze >/dev/null; then
  # The program is not installed here: verify the unit against the unpacked one.
  sed "s|/usr/bin/pendrel|$work/root/usr/bin/pendrel|" "$unit" >"$work/pendrel.service"
  check "systemd-analyze verify accepts the unit" systemd-analyze verify "$work/pendrel.service"
else
  echo "skipped: systemd-analyze verify (not installed)"
fi

program="$work/root/usr/bin/pendrel"
check "the installed program names its version" grep -q 'database schema version' <("$program" --version)
check "pendrel init works with the installed program" quiet "$program" init "$work/site"
check "and the site runs" quiet "$program" run --home "$work/site" --headless --once

exit $((failures > 0))
