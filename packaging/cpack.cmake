# The Debian package of the tools, built in a build folder with `cpack -G DEB`, and the files
# that go with the programs and their manual pages: the operator's notes and the samples.
include(GNUInstallDirs)

set(MAILFEED_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${MAILFEED_DOC_DIR})
# The samples keep their bytes (CR LF line ends): the expected files show exactly what a tool
# writes for the input beside them.
file(GLOB sample_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/*)
install(FILES ${sample_files} DESTINATION ${MAILFEED_DOC_DIR}/examples)

set(MAILFEED_PACKAGE_CONTACT "Mail feed maintainers <root@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MAILFEED_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "mail feed tools for a packet-radio and CB mail box gateway")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends on the C and C++ run-time libraries of the machine the package is built on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
which messages it will import, change or drop, and why.")

include(CPack)
