# Install rules and the Debian package (make package, or cpack in the build
# folder): the program, its manual page, the systemd unit pendrel.service with its
# tmpfiles.d entry, the README and the copyright file, and
# maintainer scripts that make the system user and the site in /var/lib/pendrel.

include(GNUInstallDirs)

install(TARGETS pendrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Qt's Firebird driver as the program is built with it (LGPL), with its source.
install(TARGETS pendrel_qibase LIBRARY DESTINATION lib/pendrel)
install(FILES
  ${CMAKE_SOURCE_DIR}/third_party/qt-ibase/qsql_ibase.cpp ${CMAKE_SOURCE_DIR}/third_party/qt-ibase/qsql_ibase_p.h
  ${CMAKE_SOURCE_DIR}/third_party/qt-ibase/PendrelQIBase.cpp ${CMAKE_SOURCE_DIR}/third_party/qt-ibase/PendrelQIBase.h
  ${CMAKE_SOURCE_DIR}/third_party/qt-ibase/CMakeLists.txt ${CMAKE_SOURCE_DIR}/third_party/qt-ibase/README.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pendrel/qt-ibase)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pendrel)
install(FILES ${CMAKE_BINARY_DIR}/src/pendrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pendrel)
# /run/pendrel/firebird, the lock folder of the packaged site's databases, made at boot.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pendrel.tmpfiles DESTINATION lib/tmpfiles.d RENAME pendrel.conf)

# The unit names the program where this install puts it (the package: /usr/bin).
install(CODE "
  file(READ \"${CMAKE_CURRENT_LIST_DIR}/pendrel.service.in\" unit)
  string(REPLACE \"@PENDREL_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/pendrel.service\" \"\${unit}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/pendrel.service\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pendrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pendrel")
set(CPACK_PACKAGE_CONTACT "Pendrel maintainers <pendrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time-and-attendance data centre of a workforce-management suite")
set(CPACK_PACKAGE_DESCRIPTION
    "Pendrel collects clockings from clock files, door controllers and fingerprint units, turns them \
into worked hours and hands access rights back to the terminals. It runs as the systemd service \
pendrel.service on the site in /var/lib/pendrel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries are found by dpkg-shlibdeps; the database driver and the
# embedded Firebird engine are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/third_party/qt-ibase)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
