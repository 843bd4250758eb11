# Checks that every file includes only headers of its own folder and of the
# components it declares, and that every component it declares is included by one
# of its files, so the folder graph is the one CMakeLists.txt states.
#
#   cmake -DRULES=<rules file> -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P CheckIncludes.cmake
#
# The rules file holds one call a component, written at configure time:
#   include_rule(<name> <folder> [<dependency>...] [BASE <base>...] [FOLDERS <folder>...])
# The folders of the dependencies and of the bases may be included; each
# dependency must be, a base need not. FOLDERS are more folders of the component
# (a platform service's backends): their files are judged as the component's own. Only the quoted includes that name a file of
# the tree are judged; each component's files are the .h and .cpp files directly in
# its folder. Every undeclared include and every unused dependency is reported as
# "<file>:<line>: error: ..." or "<folder>/: error: ..." and the script fails;
# otherwise it touches STAMP.

cmake_minimum_required(VERSION 3.25)

foreach(input RULES SOURCE_DIR)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "CheckIncludes.cmake: -D${input}=... is required")
  endif()
endforeach()

set(names "")
function(include_rule name folder)
  set(deps "")
  set(base "")
  set(extra "")
  set(into deps)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "BASE")
      set(into base)
    elseif(arg STREQUAL "FOLDERS")
      set(into extra)
    else()
      list(APPEND ${into} ${arg})
    endif()
  endforeach()
  set(names ${names} ${name} PARENT_SCOPE)
  set(folder_of_${name} ${folder} PARENT_SCOPE)
  set(folders_of_${name} ${folder} ${extra} PARENT_SCOPE)
  set(deps_of_${name} ${deps} PARENT_SCOPE)
  set(base_of_${name} ${base} PARENT_SCOPE)
  foreach(owned IN ITEMS ${folder} ${extra})
    string(MAKE_C_IDENTIFIER "${owned}" key)
    set(owner_of_${key} ${name} PARENT_SCOPE)
  endforeach()
endfunction()
include(${RULES})

# The line of <file> on which <text> first stands.
function(line_of file text out)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" newlines "${before}")
  string(LENGTH "${newlines}" count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(errors "")
set(unused "")
foreach(name IN LISTS names)
  set(folder ${folder_of_${name}})
  set(own_folders ${folders_of_${name}})
  set(allowed_folders ${own_folders})
  # Names that are not components (system libraries) allow no folder.
  foreach(dep IN LISTS deps_of_${name} base_of_${name})
    if(DEFINED folder_of_${dep})
      list(APPEND allowed_folders ${folders_of_${dep}})
    endif()
  endforeach()
  set(declared "the DEPS of ${name}")
  set(used_folders "")

  set(files "")
  foreach(owned IN LISTS own_folders)
    file(GLOB found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${owned}/*.h ${SOURCE_DIR}/${owned}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  foreach(file IN LISTS files)
    get_filename_component(file_folder ${file} DIRECTORY)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      # A bare name is looked up next to the including file first, as the compiler does.
      if(NOT header MATCHES "/" AND EXISTS ${SOURCE_DIR}/${file_folder}/${header})
        continue()
      endif()
      if(NOT EXISTS ${SOURCE_DIR}/${header} OR IS_DIRECTORY ${SOURCE_DIR}/${header})
        continue()  # not a file of this tree: a system or third-party header
      endif()
      get_filename_component(header_folder ${header} DIRECTORY)
      if(header_folder IN_LIST allowed_folders)
        list(APPEND used_folders ${header_folder})
        continue()
      endif()
      line_of(${SOURCE_DIR}/${file} "${line}" at)
      get_filename_component(file_folder ${file} DIRECTORY)
      string(MAKE_C_IDENTIFIER "${header_folder}" key)
      if(DEFINED owner_of_${key})
        set(owner ${owner_of_${key}})
        string(CONCAT error "${file}:${at}: error: ${name} (${folder}/) includes ${header} of ${owner} "
                            "(${header_folder}/), but ${owner} is not among ${declared}")
      else()
        string(CONCAT error "${file}:${at}: error: ${name} (${folder}/) includes ${header}, but "
                            "${header_folder}/ is no component's folder")
      endif()
      list(APPEND errors "${error}")
    endforeach()
  endforeach()

  foreach(dep IN LISTS deps_of_${name})
    set(dep_used FALSE)
    foreach(dep_folder IN LISTS folders_of_${dep})
      if(dep_folder IN_LIST used_folders)
        set(dep_used TRUE)
      endif()
    endforeach()
    if(DEFINED folder_of_${dep} AND NOT dep_used)
      string(CONCAT error "${folder}/: error: ${name} declares ${dep} in its DEPS, but no file of "
                          "${folder}/ includes a header of ${dep} (${folder_of_${dep}}/)")
      list(APPEND unused "${error}")
    endif()
  endforeach()
endforeach()

if(errors OR unused)
  set(summary "")
  if(errors)
    list(LENGTH errors count)
    list(APPEND summary "${count} include(s) of undeclared components")
  endif()
  if(unused)
    list(LENGTH unused count)
    list(APPEND summary "${count} declared dependenc(ies) that nothing includes")
  endif()
  list(JOIN summary " and " summary)
  set(all ${errors} ${unused})
  string(REPLACE ";" "\n" report "${all}")
  message(NOTICE "${report}\n${summary}")
  message(FATAL_ERROR
          "${summary}. Declare a dependency in the component's DEPS in CMakeLists.txt where it "
          "is legitimate, or move what is shared down into a component both may use; drop a "
          "declared dependency that the folder no longer includes.")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
