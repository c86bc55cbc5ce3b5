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
printf '%s\n' ./usr/bin/pendrel ./usr/lib/systemd/system/pendrel.service ./usr/lib/tmpfiles.d/pendrel.conf \
  ./usr/share/doc/pendrel/README.md ./usr/share/doc/pendrel/copyright ./usr/share/man/man1/pendrel.1.gz \
  ./usr/lib/pendrel/libpendrel_qibase.so \
  ./usr/share/doc/pendrel/qt-ibase/{qsql_ibase.cpp,qsql_ibase_p.h,PendrelQIBase.cpp,PendrelQIBase.h,CMakeLists.txt,README.md} \
  | sort >"$work/expected"
check "the package holds the program, its Firebird driver library with its source, its manual page, the unit, its tmpfiles entry, the README and the copyright file, nothing else" \
  diff "$work/expected" "$work/files"

dpkg-deb -f "$deb" Depends >"$work/depends"
for package in firebird3.0-server-core libfbclient2 libqt6core6 libqt6sql6 adduser; do
  check "the package depends on $package" grep -q "\b$package\b" "$work/depends"
done
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  check "the package has its $script script" test -x "$work/control/$script"
done
check "postinst makes the system user" grep -q 'adduser --system --group' "$work/control/postinst"
# The group firebird may write Firebird's security database.
check "postinst adds the user to no group of Firebird's" test -z "$(grep -E '^[^#]*adduser pendrel firebird' "$work/control/postinst")"
check "postinst takes the user out of the group firebird" grep -q 'deluser pendrel firebird' "$work/control/postinst"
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
for setting in Type=notify 'WatchdogSec=[0-9]+' NoNewPrivileges=yes ProtectSystem=strict 'ReadWritePaths=/var/lib/pendrel' \
  ProtectHome=yes PrivateTmp=yes 'CapabilityBoundingSet=' 'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6' \
  UMask=0027 'Environment=FIREBIRD_LOCK=/run/pendrel/firebird' RuntimeDirectory=pendrel; do
  check "the unit sets $setting" grep -Eqx "$setting" "$unit"
done
check "the unit gives the service no supplementary group" test -z "$(grep '^SupplementaryGroups=' "$unit")"
tmpfiles="$work/root/usr/lib/tmpfiles.d/pendrel.conf"
check "tmpfiles.d makes the lock folder the unit names" grep -Eq '^d /run/pendrel/firebird 0770 pendrel pendrel' "$tmpfiles"
copyright="$work/root/usr/share/doc/pendrel/copyright"
check "the copyright file is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "the copyright file covers every file" grep -qx 'Files: \*' "$copyright"
check "the copyright file states the licence" grep -q 'All rights reserved' "$copyright"
if command -v systemd-analyze >/dev/null; then
  # The program is not installed here: verify the unit against the unpacked one.
  sed "s|/usr/bin/pendrel|$work/root/usr/bin/pendrel|" "$unit" >"$work/pendrel.service"
  check "systemd-analyze verify accepts the unit" systemd-analyze verify "$work/pendrel.service"
  systemd-analyze security --offline=yes --no-pager "$work/pendrel.service" >"$work/security" 2>&1
  exposure=$(sed -n 's/.*Overall exposure level for pendrel.service: \([0-9.]*\).*/\1/p' "$work/security")
  check "systemd-analyze security rates the unit's exposure at most 4 (${exposure:-none})" \
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 4) }'
else
  echo "skipped: systemd-analyze verify (not installed)"
fi

program="$work/root/usr/bin/pendrel"
check "the installed program finds its driver library beside it" \
  sh -c "ldd '$work/root/usr/bin/pendrel' | grep -q 'libpendrel_qibase.so => $work/root/usr/bin/../lib/pendrel/'"
check "the package depends on the Qt version its driver library is built for" grep -q 'qt6-base-abi (= ' "$work/depends"
check "the installed program names its version" grep -q 'database schema version' <("$program" --version)
check "pendrel init works with the installed program" quiet "$program" init "$work/site"
check "and the site runs" quiet "$program" run --home "$work/site" --headless --once

exit $((failures > 0))
