# The Debian package of the tools, built in a build folder with `cpack -G DEB`, and the files
# that go with the programs and their manual pages: the README and the operator's guide, the
# samples, the licence, the changelog, and the systemd units of mailfeed-run.
include(GNUInstallDirs)

set(MAILFEED_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${MAILFEED_DOC_DIR})
# The operator's guide beside it, in the same layout, so that the README's links hold there.
file(GLOB guide_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${guide_files} DESTINATION ${MAILFEED_DOC_DIR}/doc)
# The samples keep their bytes (CR LF line ends): the expected files show exactly what a tool
# writes for the input beside them.
file(GLOB sample_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/*)
install(FILES ${sample_files} DESTINATION ${MAILFEED_DOC_DIR}/examples)

# The pipeline an operator runs: mailfeed-run (installed in lib/mailfeed by its own folder) and
# its systemd units, the user and folders they need, and an example of a feed's settings. The
# units name mailfeed-run by its installed path, written into them when they are installed
# (/usr for the package).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers.conf
        DESTINATION lib/sysusers.d RENAME mailfeed.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tmpfiles.conf
        DESTINATION lib/tmpfiles.d RENAME mailfeed.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/feed.conf DESTINATION ${MAILFEED_DOC_DIR}/examples)
set(MAILFEED_UNITS mailfeed@.service mailfeed@.path mailfeed@.timer mailfeed-failed@.service)
install(CODE "
  foreach(unit ${MAILFEED_UNITS})
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/systemd/\${unit}\" text)
    string(REPLACE /usr/lib/mailfeed/ \"\${CMAKE_INSTALL_PREFIX}/lib/mailfeed/\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/packaging/systemd/\${unit}\" \"\${text}\")
    file(INSTALL \"${PROJECT_BINARY_DIR}/packaging/systemd/\${unit}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  endforeach()")

# The Maintainer field and the changelog's signature. The default names the setting, so that a
# package built without it says where the maintainer is set.
set(MAILFEED_MAINTAINER "Set MAILFEED_MAINTAINER when building <maintainer@example.invalid>"
    CACHE STRING "Maintainer of the Debian package, as: Name <address>")

# The licence of LICENSE in the machine-readable copyright form: the holder from its copyright
# line, its permission text as the text of the licence, each line indented, "." for an empty one.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
set(MAILFEED_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${license}" "Permission is hereby granted" permission_start)
string(SUBSTRING "${license}" ${permission_start} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(MAILFEED_LICENSE_TEXT " ${license_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
               ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${MAILFEED_DOC_DIR})

# The changelog, compressed as Debian keeps a native package's: changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(packed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${packed_changelog}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP_PROGRAM} -DPAGE=${PROJECT_BINARY_DIR}/packaging/changelog
            -DPACKED=${packed_changelog} -P ${PROJECT_SOURCE_DIR}/man/gzip_page.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/man/gzip_page.cmake
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${packed_changelog})
  install(FILES ${packed_changelog} DESTINATION ${MAILFEED_DOC_DIR})
else()
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog DESTINATION ${MAILFEED_DOC_DIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MAILFEED_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "mail feed tools for a packet-radio and CB mail box gateway")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends on the C and C++ run-time libraries of the machine the package is built on, and on
# those inetfeed links: GMime's (libgmime-3.0-0), gumbo's (libgumbo1), ICU's (libicu72) and
# uchardet's (libuchardet0), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build is packaged for the machine it was built for.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# Creates the units' user and folders at once (sysusers.d, tmpfiles.d) instead of at the next boot.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary above is the first line; this is the long text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Three console tools that rewrite a file of mail messages into the batch
import form of a mail box system: a send line 'SB ...', the title line,
the text and the end line '/EX'.
 orifeed1 - a QUORMAX host export file to mail.in;
 mirfeed1 - a QUORMAX host export file to an import file for the Mireon
            network, set up by the file MIRFEED.CFG;
 inetfeed - a file of Internet-style mail to mail.in in the folder MAIL
            of drive C:, by default /MAIL/mail.in.
Each asks for its input file at the prompt 'Input filenaam:' and can be
run by hand, from a script or from a schedule. A fourth program,
mailfeed-check, reads an import file the way the mail box does and says
which messages it will import, change or drop, and why; mailfeed-deliver
adds import files to the mail box's own under the mail box's lock.")

include(CPack)
