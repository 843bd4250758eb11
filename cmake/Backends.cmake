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
set(BRISVANE_WINDOWS_COMPONENTS platform_types platform_text platform_resource platform_sync platform_registry
                                platform_window platform_net platform_fs brisvane_common brisvane_protocol
                                brisvane_thread brisvane_transport brisvane_parse)
# Shared sources that wait for another service's Windows backend: the window
# contexts (CPaintDC, CClientDC) are CDCs, which come with gdi's.
set(BRISVANE_WINDOWS_WAITING platform/window/PaintDC.cpp)
# A service whose split has only begun gives the Windows build these of its shared
# sources alone: of the files, the open file (CFile, its backends' own) and its
# exception and error numbers, which the packet transport needs.
set(BRISVANE_WINDOWS_ONLY_platform/fs platform/fs/File.cpp platform/fs/FileErrors.cpp platform/fs/FileException.cpp)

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

# The existing backend folders of a component folder, every backend's: the include
# rules hold them as the component's own in every build.
function(brisvane_backend_folders dir out)
  set(folders "")
  foreach(backend IN LISTS BRISVANE_BACKENDS)
    brisvane_backend_folder(${dir} ${backend} folder)
    if(folder AND IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      list(APPEND folders ${folder})
    endif()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The names among <names> that are targets of this build: the Windows build lacks
# some components and the libraries that Debian does not build for mingw.
function(brisvane_existing_targets out)
  set(found "")
  foreach(name IN LISTS ARGN)
    if(NOT WIN32 OR name IN_LIST BRISVANE_WINDOWS_COMPONENTS OR TARGET ${name})
      list(APPEND found ${name})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The shared sources of a component folder that the target system builds.
function(brisvane_shared_sources dir out)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(WIN32)
    foreach(waiting IN LISTS BRISVANE_WINDOWS_WAITING)
      list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${waiting})
    endforeach()
    if(DEFINED BRISVANE_WINDOWS_ONLY_${dir})
      list(TRANSFORM BRISVANE_WINDOWS_ONLY_${dir} PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
    endif()
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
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
