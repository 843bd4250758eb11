# The platform's backends. Each service folder platform/<service>/ declares what the
# library calls; platform/posix/<service>/ and platform/win32/<service>/ implement it.
# On Windows the Win32 names come from the system's headers, so a Windows backend
# holds only what the system lacks. Both backends' folders are held to the include
# rules in every build; only the one for the target system is compiled.

if(WIN32)
  set(BRISVANE_BACKEND win32)
else()
  set(BRISVANE_BACKEND posix)
endif()
set(BRISVANE_BACKENDS posix win32)

# The components that the Windows build has so far; the others need services that
# have no Windows backend yet, or libraries that Debian does not build for mingw.
set(BRISVANE_WINDOWS_COMPONENTS platform_types platform_text platform_resource platform_sync brisvane_parse
                                brisvane_thread)

# The backend folder of a component folder: platform -> platform/<backend>,
# platform/sync -> platform/<backend>/sync. Empty for folders outside platform/.
function(brisvane_backend_folder dir backend out)
  set(folder "")
  if(dir STREQUAL "platform")
    set(folder platform/${backend})
  elseif(dir MATCHES "^platform/(.+)$")
    set(folder platform/${backend}/${CMAKE_MATCH_1})
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# brisvane_backend_rules(<name> <dir> <out> BASE <base>... DEPS <dep>...)
# Puts each existing backend folder of the component under a rule of its own: it
# may include the component and everything the component may. <out> gets the
# rules' names, for the component's own rule, whose headers choose the backend.
function(brisvane_backend_rules name dir out)
  cmake_parse_arguments(ARG "" "" "BASE;DEPS" ${ARGN})
  set(names "")
  foreach(backend IN LISTS BRISVANE_BACKENDS)
    brisvane_backend_folder(${dir} ${backend} folder)
    if(folder AND IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      brisvane_include_rule(${name}_${backend} ${folder} BASE ${ARG_BASE} ${name} ${ARG_DEPS} DEPS)
      list(APPEND names ${name}_${backend})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The sources of the target system's backend of a component folder.
function(brisvane_backend_sources dir out)
  brisvane_backend_folder(${dir} ${BRISVANE_BACKEND} folder)
  set(srcs "")
  if(folder)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
