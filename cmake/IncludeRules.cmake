# Which headers each folder's files may include, checked on every build by
# CheckIncludes.cmake: those of its own folder and of the components it names.

set_property(GLOBAL PROPERTY BRISVANE_INCLUDE_RULES "")
set_property(GLOBAL PROPERTY BRISVANE_INCLUDE_FOLDERS "")

# brisvane_include_rule(<name> <folder> [BASE <component>...] DEPS <component>...
#                       [FOLDERS <folder>...])
# Only the named components' headers are allowed, and each of the DEPS must be
# used: a dependency that no file includes fails the build as an undeclared one
# does. BASE names what the folder may stand on without having to include it.
# FOLDERS are more folders of the same component (a platform service's backends).
function(brisvane_include_rule name folder)
  cmake_parse_arguments(ARG "" "" "BASE;DEPS;FOLDERS" ${ARGN})
  list(JOIN ARG_DEPS " " deps)
  set(base "")
  if(ARG_BASE)
    list(JOIN ARG_BASE " " base)
    set(base " BASE ${base}")
  endif()
  set(extra "")
  if(ARG_FOLDERS)
    list(JOIN ARG_FOLDERS " " extra)
    set(extra " FOLDERS ${extra}")
  endif()
  set_property(GLOBAL APPEND PROPERTY BRISVANE_INCLUDE_RULES "include_rule(${name} ${folder} ${deps}${base}${extra})")
  set_property(GLOBAL APPEND PROPERTY BRISVANE_INCLUDE_FOLDERS ${folder} ${ARG_FOLDERS})
endfunction()

# Writes the rules down and adds the check, which every target of a rule waits
# for: an undeclared include, or a declared dependency that nothing includes,
# fails the build before anything is compiled.
function(brisvane_check_includes)
  get_property(rules GLOBAL PROPERTY BRISVANE_INCLUDE_RULES)
  get_property(folders GLOBAL PROPERTY BRISVANE_INCLUDE_FOLDERS)
  set(rules_file ${CMAKE_BINARY_DIR}/include-rules.cmake)
  list(JOIN rules "\n" content)
  file(CONFIGURE OUTPUT ${rules_file} CONTENT "${content}\n" @ONLY)

  set(checked "")
  foreach(folder IN LISTS folders)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND checked ${found})
  endforeach()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckIncludes.cmake)
  set(stamp ${CMAKE_BINARY_DIR}/include-rules.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules_file} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${checked} ${rules_file} ${script}
    COMMENT "Checking that every include is of a declared component"
    VERBATIM)
  add_custom_target(include_rules ALL DEPENDS ${stamp})

  foreach(rule IN LISTS rules)
    string(REGEX REPLACE "^include_rule\\(([^ ]+) .*" "\\1" name "${rule}")
    if(TARGET ${name})
      add_dependencies(${name} include_rules)
    endif()
  endforeach()
endfunction()
