# The library as a package for host developers: the shared library, the headers a
# host includes, a CMake package (find_package(Brisvane) -> Brisvane::brisvane) and
# a pkg-config file, plus the brisvane command.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRISVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/brisvane)
set(BRISVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brisvane)

# The headers a host gets are those the umbrella header reaches through its quoted
# includes, which are written from the project root. Reading them here, rather than
# listing them, keeps the set right when a header moves or gains an include; each
# header read is a configure dependency, so such an edit reconfigures.
function(brisvane_public_headers out umbrella)
  set(pending ${umbrella})
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    set(path ${CMAKE_SOURCE_DIR}/${header})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${header}, reached from ${umbrella}, is not under ${CMAKE_SOURCE_DIR}")
    endif()
    list(APPEND found ${header})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

brisvane_public_headers(brisvane_headers module/Brisvane.h)
foreach(header IN LISTS brisvane_headers)
  cmake_path(GET header PARENT_PATH folder)
  install(FILES ${CMAKE_SOURCE_DIR}/${header}
          DESTINATION ${BRISVANE_INSTALL_INCLUDEDIR}/${folder} COMPONENT development)
endforeach()

# What a host needs to compile against the headers: C++20 and threads (they hold
# std::thread and std::mutex members). BRISVANE_BUILDING is a directory-wide
# definition of this build only, so it never reaches the exported target.
target_compile_features(brisvane INTERFACE cxx_std_20)
target_link_libraries(brisvane INTERFACE Threads::Threads)

install(TARGETS brisvane EXPORT BrisvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${BRISVANE_INSTALL_INCLUDEDIR})
install(EXPORT BrisvaneTargets NAMESPACE Brisvane:: FILE BrisvaneTargets.cmake
        DESTINATION ${BRISVANE_INSTALL_CMAKEDIR} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrisvaneConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/BrisvaneConfig.cmake
                              INSTALL_DESTINATION ${BRISVANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/BrisvaneConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/BrisvaneConfig.cmake ${CMAKE_BINARY_DIR}/BrisvaneConfigVersion.cmake
        DESTINATION ${BRISVANE_INSTALL_CMAKEDIR} COMPONENT development)

# The .pc file finds its prefix from where it lies, so that an install with
# --prefix (not known at configure time) gives a file that points at itself.
function(brisvane_pc_dir out dir)
  if(IS_ABSOLUTE ${dir})
    set(${out} ${dir} PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH BRISVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" BRISVANE_PC_TO_PREFIX "${BRISVANE_PC_TO_PREFIX}")
brisvane_pc_dir(BRISVANE_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
brisvane_pc_dir(BRISVANE_PC_INCLUDEDIR ${BRISVANE_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/brisvane.pc.in ${CMAKE_BINARY_DIR}/brisvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/brisvane.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The installed command finds the library beside it, wherever the prefix is.
file(RELATIVE_PATH brisvane_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(brisvane_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${brisvane_bin_to_lib}")
install(TARGETS brisvane_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
