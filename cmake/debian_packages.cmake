# The Debian packages, one for each install component: vorex (program), libvorex1 (lib),
# libvorex-dev (dev) and python3-vorex (python). Included from the top CMakeLists.txt before CPack.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program lib dev python)
set(CPACK_DEBIAN_PACKAGE_SOURCE vorex)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME vorex)
set(CPACK_DEBIAN_LIB_PACKAGE_NAME libvorex1)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvorex-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vorex)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${VOREX_PACKAGE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}\n\n\
This package has the program vorex, its manual page, the example voices and\n\
songs, and the systemd units of its HTTP and Wyoming servers.")
set(CPACK_DEBIAN_LIB_DESCRIPTION "Spanish speech synthesizer - shared library\n${CPACK_PACKAGE_DESCRIPTION}\n\n\
This package has the shared library libvorex, the C interface of the\n\
synthesizer.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Spanish speech synthesizer - development files\n${CPACK_PACKAGE_DESCRIPTION}\n\n\
This package has the header vorex.h, the static library, the pkg-config file\n\
and the CMake package for programs that use libvorex.")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Spanish speech synthesizer - Python 3 module\n${CPACK_PACKAGE_DESCRIPTION}\n\n\
This package has the Python 3 module vorex, which speaks through libvorex.")

# Each Debian package carries its own copyright and changelog; a plain cmake --install has only
# those of vorex, in share/doc/vorex.
foreach(component_package lib:libvorex1 dev:libvorex-dev python:python3-vorex)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# libvorex1 carries libvorex.so.1: a shlibs file for the programs built against it, and dpkg runs
# ldconfig through its trigger once the library is unpacked or removed. Its dependencies come from
# cmake/cpack_deb.cmake.in.
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
configure_file(doc/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/doc/debian/triggers
    ${PROJECT_BINARY_DIR}/debian/shlibs)
configure_file(cmake/cpack_deb.cmake.in ${PROJECT_BINARY_DIR}/cpack_deb.cmake.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack_deb.cmake INPUT ${PROJECT_BINARY_DIR}/cpack_deb.cmake.gen)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_deb.cmake)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS espeak-ng)
# vorex loads libzip.so.4 when it reads a compressed MusicXML file, so shlibdeps does not see it.
if(EXPAT_FOUND AND LIBZIP_FOUND)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libzip4")
endif()
# Joined to the dependencies that shlibdeps finds.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libvorex1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libvorex1 (= ${PROJECT_VERSION})")

# The speech-dispatcher module's configuration, in /etc when the prefix is /usr, is a conffile: the
# administrator's changes to it survive upgrades.
if(VOREX_SD_CONF_DIR STREQUAL "/etc/speech-dispatcher/modules")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/program/conffiles "/etc/speech-dispatcher/modules/vorex.conf\n")
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/program/conffiles)
endif()
