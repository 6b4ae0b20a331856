# What an installed system needs beyond the programs, and the Debian package that holds it all.
#
# The manual page vantle(1) and the shell completions are made at build time by the built `vantle`
# from its own command tree, so they never drift from the commands; the other manual pages are
# written by hand. `scripts/package` builds the package: a release build configured with
# CMAKE_INSTALL_PREFIX=/usr, then `cpack -G DEB`, then lintian.

set(VANTLE_PACKAGING_FILES ${CMAKE_BINARY_DIR}/packaging)
set(VANTLE_BUILD_FILE ${CMAKE_SOURCE_DIR}/packaging/build_file.cmake)
file(MAKE_DIRECTORY ${VANTLE_PACKAGING_FILES})

# vantle(1), from the command tree.
add_custom_command(OUTPUT ${VANTLE_PACKAGING_FILES}/vantle.1
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vantle> -DARGUMENTS=--generate-man-page
    -DOUTPUT=${VANTLE_PACKAGING_FILES}/vantle.1 -P ${VANTLE_BUILD_FILE}
  DEPENDS vantle ${VANTLE_BUILD_FILE}
  COMMENT "Generating vantle.1 from the command tree" VERBATIM)
set(manual_pages ${VANTLE_PACKAGING_FILES}/vantle.1 ${CMAKE_SOURCE_DIR}/packaging/man/vantle-app.1
  ${CMAKE_SOURCE_DIR}/packaging/man/vantle-events.1 ${CMAKE_SOURCE_DIR}/packaging/man/vantle-log.1)
set(packaging_outputs)
foreach(page ${manual_pages})
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${VANTLE_PACKAGING_FILES}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DCOMPRESS=${page} -DOUTPUT=${VANTLE_PACKAGING_FILES}/${name}.gz
      -P ${VANTLE_BUILD_FILE}
    DEPENDS ${page} ${VANTLE_BUILD_FILE} VERBATIM)
  list(APPEND packaging_outputs ${VANTLE_PACKAGING_FILES}/${name}.gz)
  install(FILES ${VANTLE_PACKAGING_FILES}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The completion scripts, each where Debian's shells look for the ones that packages bring.
foreach(completion "bash;vantle;bash-completion/completions"
    "zsh;_vantle;zsh/vendor-completions" "fish;vantle.fish;fish/vendor_completions.d")
  list(GET completion 0 shell)
  list(GET completion 1 name)
  list(GET completion 2 folder)
  set(script ${VANTLE_PACKAGING_FILES}/${shell}/${name})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTLE_PACKAGING_FILES}/${shell}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vantle>
      "-DARGUMENTS=--generate-completion-script ${shell}" -DOUTPUT=${script}
      -P ${VANTLE_BUILD_FILE}
    DEPENDS vantle ${VANTLE_BUILD_FILE}
    COMMENT "Generating the ${shell} completion script" VERBATIM)
  list(APPEND packaging_outputs ${script})
  install(FILES ${script} DESTINATION ${CMAKE_INSTALL_DATADIR}/${folder})
endforeach()

# The Debian changelog, compressed like the manual pages. The package is native (we make it from
# our own tree, with no upstream tarball), so it is changelog.gz, not changelog.Debian.gz.
add_custom_command(OUTPUT ${VANTLE_PACKAGING_FILES}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DCOMPRESS=${CMAKE_SOURCE_DIR}/packaging/changelog
    -DOUTPUT=${VANTLE_PACKAGING_FILES}/changelog.gz -P ${VANTLE_BUILD_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog ${VANTLE_BUILD_FILE} VERBATIM)
list(APPEND packaging_outputs ${VANTLE_PACKAGING_FILES}/changelog.gz)
add_custom_target(vantle_package_files ALL DEPENDS ${packaging_outputs})

install(PROGRAMS packaging/launcher/vantle-rofi
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vantle/launcher)
install(FILES packaging/launcher/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/vantle/launcher)
install(FILES packaging/copyright ${VANTLE_PACKAGING_FILES}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The version is the one `vantle-app --version` prints; the changelog's newest entry must name it.
file(STRINGS app/vantle_app.cpp version_line REGEX "kVersion = \"[^\"]+\"")
string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" VANTLE_VERSION "${version_line}")
# A new changelog entry reads both again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog)
file(STRINGS packaging/changelog changelog_line LIMIT_COUNT 1)
string(REGEX REPLACE "^vantle \\(([^)]+)\\).*" "\\1" CPACK_VANTLE_CHANGELOG_VERSION
  "${changelog_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantle)
set(CPACK_PACKAGE_VERSION ${VANTLE_VERSION})
# The package holds what the prefix says: the units and the desktop file name the programs by
# the paths configured with it, so the two must agree. cpack_options.cmake refuses a Debian
# package for any prefix but /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_options.cmake)
set(VANTLE_PACKAGE_MAINTAINER "Vantle developers <vantle@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${VANTLE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line companion of the Vantle file-search app")
# The long description, in lines of Debian's width; CPack indents them by one space.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "vantle turns a command line into one request to the running Vantle app,\n"
  "sends it over a local socket and prints the answer, for a person or, with\n"
  "--json, for a program. It searches, reindexes, and reads and changes the\n"
  "app's settings, shortcuts, filters, scripts, scopes, drives and ignore\n"
  "rules. It is also an MCP server for AI agents (vantle mcp serve) and a back\n"
  "end for launchers (vantle alfred search); a rofi script mode is included.\n"
  "\n"
  "vantle-app stands in for the app on Linux: it keeps a live index of your\n"
  "folders, follows their changes with inotify and answers vantle.\n"
  "vantle-events records a history of file events, which vantle catch-up\n"
  "replays while the app is closed, and vantle-log keeps the debug-log mode.\n"
  "Each comes with a systemd user unit. vantle-extract, which the others run,\n"
  "reads the text of documents for the content index in a sandbox.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A `vantle` linked statically holds the C library it was built with, and loads libsystemd, with
# the system's C library, beside it: the package holds only with that release of libc6.
# dpkg-shlibdeps adds the other programs' dependencies to these.
if(VANTLE_STATIC_TOOL AND NOT VANTLE_SANITIZE AND NOT VANTLE_THREAD_SANITIZE)
  execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE c_library
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT c_library MATCHES "^glibc ([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "getconf GNU_LIBC_VERSION reports '${c_library}', not a glibc release")
  endif()
  math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}), libc6 (<< ${CMAKE_MATCH_1}.${next_minor})")
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME vantle)
endif()
# Opening files and links goes through xdg-open, and other computers on the local network are
# found and told of ours through the Avahi daemon (the app links its client library, which
# dpkg-shlibdeps names); the rest serves single features: the launcher script (rofi, jq), the
# agent switch's question (zenity or kdialog), KRunner's Copy Path (wl-clipboard or xclip) and
# `logs persist` (sudo).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "rofi, jq, zenity | kdialog, wl-clipboard | xclip, sudo")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
