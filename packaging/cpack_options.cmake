# Read by cpack when it makes a package (CPACK_PROJECT_CONFIG_FILE): the checks that keep a
# Debian package from holding something other than what its files say.

if(CPACK_GENERATOR STREQUAL "DEB")
  # The units and the desktop file name the programs by the paths of the configured prefix.
  if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "A Debian package installs into /usr, but this build folder was "
      "configured for ${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with "
      "-DCMAKE_INSTALL_PREFIX=/usr (scripts/package does)")
  endif()
  if(NOT CPACK_VANTLE_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is for version "
      "${CPACK_VANTLE_CHANGELOG_VERSION}, but the programs are version ${CPACK_PACKAGE_VERSION}: "
      "add an entry for it")
  endif()
endif()
