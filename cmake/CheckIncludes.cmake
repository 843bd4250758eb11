# Checks that every file includes only headers of its own folder and of the
# components it declares, so the folder graph is the one CMakeLists.txt states.
#
#   cmake -DRULES=<rules file> -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P CheckIncludes.cmake
#
# The rules file holds one call a component, written at configure time:
#   include_rule(<name> <folder> DIRECT|CLOSURE [<dependency>...])
# DIRECT allows the folders of the named components only; CLOSURE also those of
# everything they depend on, transitively. Only the quoted includes that name a
# file of the tree are judged; each component's files are the .h and .cpp files
# directly in its folder. Every undeclared include is reported as
# "<file>:<line>: error: ..." and the script fails; otherwise it touches STAMP.

cmake_minimum_required(VERSION 3.25)

foreach(input RULES SOURCE_DIR)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "CheckIncludes.cmake: -D${input}=... is required")
  endif()
endforeach()

set(names "")
function(include_rule name folder mode)
  set(names ${names} ${name} PARENT_SCOPE)
  set(folder_of_${name} ${folder} PARENT_SCOPE)
  set(mode_of_${name} ${mode} PARENT_SCOPE)
  set(deps_of_${name} ${ARGN} PARENT_SCOPE)
  string(MAKE_C_IDENTIFIER "${folder}" key)
  set(owner_of_${key} ${name} PARENT_SCOPE)
endfunction()
include(${RULES})

# The components a component may include from: its dependencies, and for CLOSURE
# theirs as well. Names that are not components (system libraries) are skipped.
function(allowed_components name out)
  set(found "")
  set(pending ${deps_of_${name}})
  while(pending)
    list(POP_FRONT pending dep)
    if(NOT DEFINED folder_of_${dep} OR dep IN_LIST found)
      continue()
    endif()
    list(APPEND found ${dep})
    if(mode_of_${name} STREQUAL "CLOSURE")
      list(APPEND pending ${deps_of_${dep}})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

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
foreach(name IN LISTS names)
  set(folder ${folder_of_${name}})
  allowed_components(${name} allowed)
  set(allowed_folders ${folder})
  foreach(dep IN LISTS allowed)
    list(APPEND allowed_folders ${folder_of_${dep}})
  endforeach()
  if(mode_of_${name} STREQUAL "CLOSURE")
    set(declared "${name}'s DEPS or what they depend on")
  else()
    set(declared "the DEPS of ${name}")
  endif()

  file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      # A bare name is looked up next to the including file first, as the compiler does.
      if(NOT header MATCHES "/" AND EXISTS ${SOURCE_DIR}/${folder}/${header})
        continue()
      endif()
      if(NOT EXISTS ${SOURCE_DIR}/${header} OR IS_DIRECTORY ${SOURCE_DIR}/${header})
        continue()  # not a file of this tree: a system or third-party header
      endif()
      get_filename_component(header_folder ${header} DIRECTORY)
      if(header_folder IN_LIST allowed_folders)
        continue()
      endif()
      line_of(${SOURCE_DIR}/${file} "${line}" at)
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
endforeach()

if(errors)
  list(LENGTH errors count)
  string(REPLACE ";" "\n" report "${errors}")
  message(NOTICE "${report}")
  message(FATAL_ERROR
          "${count} include(s) of undeclared components. Declare the dependency in the component's "
          "DEPS in CMakeLists.txt where it is legitimate, or move what is shared down into a "
          "component both may use.")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
