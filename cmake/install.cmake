# Install rules: the headers, the module, the toolkit static and shared,
# the command and its man page, a CMake package (nibwell::nibwell,
# nibwell::host, nibwell::host_static) and pkg-config files; and a Debian
# package by cpack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(NIBWELL_VERSION ${PROJECT_VERSION})  # nibwell_host.h's, read by cmake/version.cmake
set(NIBWELL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nibwell)
set(NIBWELL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/include/nibwell.h ${PROJECT_SOURCE_DIR}/include/nibwell_host.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The libraries find each other beside themselves once installed.
set_target_properties(nibwell_toolkit PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS nibwell nibwell_toolkit nibwell_toolkit_static
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET nibwell_cli)
  install(TARGETS nibwell_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/nibwell.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
if(WIN32)
  # MinGW links the .dll.a import libraries; MSVC's lib.exe makes .lib ones
  # from the .def files beside them.
  install(FILES $<TARGET_FILE_DIR:nibwell>/$<TARGET_FILE_BASE_NAME:nibwell>.def
          $<TARGET_FILE_DIR:nibwell_toolkit>/$<TARGET_FILE_BASE_NAME:nibwell_toolkit>.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.md DESTINATION .)
endif()

# File names the package's targets and pkg-config files point at.
# (the modules carry no "lib" prefix).
get_target_property(toolkit_module_name nibwell_toolkit OUTPUT_NAME)
set(NIBWELL_MODULE_FILE ${NIBWELL_MODULE_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
set(NIBWELL_HOST_MODULE_FILE ${toolkit_module_name}${CMAKE_SHARED_LIBRARY_SUFFIX})
set(NIBWELL_HOST_STATIC_FILE ${CMAKE_STATIC_LIBRARY_PREFIX}nibwell_host${CMAKE_STATIC_LIBRARY_SUFFIX})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/nibwellConfig.cmake.in
  ${PROJECT_BINARY_DIR}/nibwellConfig.cmake
  INSTALL_DESTINATION ${NIBWELL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/nibwellConfigVersion.cmake
  VERSION ${NIBWELL_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nibwellConfig.cmake
        ${PROJECT_BINARY_DIR}/nibwellConfigVersion.cmake DESTINATION ${NIBWELL_CMAKE_DIR})

# pkg-config files locate the prefix from their own folder, so an installed
# tree still works when moved or unpacked elsewhere.
file(RELATIVE_PATH NIBWELL_PC_TO_PREFIX /${NIBWELL_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" NIBWELL_PC_TO_PREFIX "${NIBWELL_PC_TO_PREFIX}")
foreach(pc nibwell nibwell-host nibwell-host-static)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${NIBWELL_PKGCONFIG_DIR})
endforeach()

if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(CPACK_PACKAGE_NAME nibwell)
  set(CPACK_PACKAGE_VERSION ${NIBWELL_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IMA ADPCM encoder and decoder: library, toolkit and command")
  set(CPACK_PACKAGE_CONTACT "nibwell developers <nibwell@localhost>")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_GENERATOR DEB)
  if(WIN32)
    # A zip a Windows user unpacks anywhere: README-windows.md says what is where.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME nibwell-${NIBWELL_VERSION}-win_amd64)
    set(CPACK_STRIP_FILES ON)
  endif()
  include(CPack)
endif()
