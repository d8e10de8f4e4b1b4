# SPDX-License-Identifier: MIT
# Run by cpack while it stages the Debian package: writes the package's
# changelog, in Debian's format and signed by the package's maintainer, as
# changelog.gz (the package is its own upstream, a native package), compressed
# with gzip -9n so that its bytes depend on the text alone.
if(CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
else()
  set(maintainer "${CPACK_PACKAGE_CONTACT}")
endif()
set(version "${CPACK_PACKAGE_VERSION}")
# cpack stages the package in DESTDIR; without one this would write into the system.
if(NOT DEFINED ENV{DESTDIR})
  message(FATAL_ERROR "Only cpack runs this script, with DESTDIR set to its staging folder")
endif()
set(folder "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/prism")
file(MAKE_DIRECTORY "${folder}")
configure_file("${CPACK_PRISM_CHANGELOG_TEMPLATE}" "${folder}/changelog" @ONLY)
execute_process(COMMAND "${CPACK_PRISM_GZIP}" -9nf "${folder}/changelog" COMMAND_ERROR_IS_FATAL ANY)
