# Runs the include check on small trees and fails unless it judges each as expected.
#   cmake -DCHECKER=<CheckIncludes.cmake> -DWORK=<scratch folder> -P IncludeCheckTest.cmake

# write_tree(<root> <rules> <path> <content> [<path> <content>]...)
function(write_tree root rules)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/rules.cmake "${rules}")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args path content)
    file(WRITE ${root}/src/${path} "${content}")
  endwhile()
endfunction()

# check(<case> <root> PASS|FAIL [<text the report must hold>]...)
function(check name root expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${root}/rules.cmake -DSOURCE_DIR=${root}/src
                          -DSTAMP=${root}/stamp -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(report "${out}${err}")
  if(expected STREQUAL "PASS" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: expected the check to pass, it failed:\n${report}")
  endif()
  if(expected STREQUAL "FAIL" AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: expected the check to fail, it passed")
  endif()
  if(expected STREQUAL "PASS" AND NOT EXISTS ${root}/stamp)
    message(FATAL_ERROR "${name}: the check passed without touching its stamp")
  endif()
  foreach(text IN LISTS ARGN)
    string(FIND "${report}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the report lacks \"${text}\":\n${report}")
    endif()
  endforeach()
  message(STATUS "${name}: as expected")
endfunction()

set(rules [=[
include_rule(brisvane_common common)
include_rule(brisvane_dir dir brisvane_common)
include_rule(brisvane_update update brisvane_dir)
include_rule(brisvane_module module brisvane_update brisvane_common)
]=])
set(common_h "#pragma once\n")
set(dir_h "#pragma once\n#include \"common/Names.h\"\n")

# A header of update/ included from dir/, which does not declare it: named with its line.
write_tree(${WORK}/upward "${rules}"
  common/Names.h "${common_h}"
  dir/Dir.h "${dir_h}"
  dir/Dir.cpp "#include \"dir/Dir.h\"\n\n#include <string>\n#include \"update/Update.h\"\n"
  update/Update.h "#pragma once\n#include \"dir/Dir.h\"\n")
check(UpwardInclude ${WORK}/upward FAIL
  "dir/Dir.cpp:4: error: brisvane_dir (dir/) includes update/Update.h of brisvane_update (update/)"
  "brisvane_update is not among the DEPS of brisvane_dir" "1 include(s) of undeclared components")

# A dependency's dependency is not declared by a direct component.
write_tree(${WORK}/transitive "${rules}"
  common/Names.h "${common_h}"
  dir/Dir.h "${dir_h}"
  update/Update.h "#pragma once\n#include \"dir/Dir.h\"\n#include \"common/Names.h\"\n")
check(TransitiveOnly ${WORK}/transitive FAIL
  "update/Update.h:3: error: brisvane_update (update/) includes common/Names.h of brisvane_common")

# The declared graph, a bare name beside the file, system headers and a folder that is
# no component's (the include of a missing file is the compiler's business, not this check's).
write_tree(${WORK}/declared "${rules}"
  common/Names.h "${common_h}"
  dir/Dir.h "${dir_h}"
  dir/Local.h "#pragma once\n"
  dir/Dir.cpp "#include \"Local.h\"\n#include <vector>\n#include \"gtest/gtest.h\"\n"
  update/Update.h "#pragma once\n#include \"dir/Dir.h\"\n"
  module/All.h "#pragma once\n#include \"update/Update.h\"\n#include \"common/Names.h\"\n")
check(DeclaredGraph ${WORK}/declared PASS)

# A folder of the tree that is not a component is named as such.
write_tree(${WORK}/stray "${rules}"
  common/Names.h "${common_h}"
  dir/Dir.h "#pragma once\n#include \"tools/Helper.h\"\n"
  tools/Helper.h "#pragma once\n")
check(StrayFolder ${WORK}/stray FAIL "dir/Dir.h:2: error: brisvane_dir (dir/) includes tools/Helper.h, but tools/ is no component's folder")

# A declared dependency that no file of the folder includes fails, naming the
# component and the entry; an include of it from a file of another folder does not count.
write_tree(${WORK}/unused "${rules}"
  common/Names.h "${common_h}"
  dir/Dir.h "#pragma once\n"
  update/Update.h "#pragma once\n#include \"dir/Dir.h\"\n"
  module/All.h "#pragma once\n#include \"update/Update.h\"\n#include \"common/Names.h\"\n")
check(UnusedDependency ${WORK}/unused FAIL
  "dir/: error: brisvane_dir declares brisvane_common in its DEPS, but no file of dir/ includes a header of brisvane_common (common/)"
  "1 declared dependenc(ies) that nothing includes")

# Both faults at once are both told.
write_tree(${WORK}/both "${rules}"
  common/Names.h "${common_h}"
  dir/Dir.h "#pragma once\n#include \"update/Update.h\"\n"
  update/Update.h "#pragma once\n#include \"dir/Dir.h\"\n"
  module/All.h "#pragma once\n#include \"update/Update.h\"\n#include \"common/Names.h\"\n")
check(UndeclaredAndUnused ${WORK}/both FAIL
  "dir/Dir.h:2: error: brisvane_dir (dir/) includes update/Update.h"
  "dir/: error: brisvane_dir declares brisvane_common"
  "1 include(s) of undeclared components and 1 declared dependenc(ies) that nothing includes")

# A base may be included and need not be; a name that is no component (a system
# library) is not judged.
set(base_rules [=[
include_rule(platform_types platform)
include_rule(brisvane_common common BASE platform_types)
include_rule(brisvane_dir dir brisvane_common Threads::Threads BASE platform_types)
]=])
write_tree(${WORK}/base "${base_rules}"
  platform/Types.h "#pragma once\n"
  common/Names.h "#pragma once\n"
  dir/Dir.h "#pragma once\n#include \"common/Names.h\"\n#include \"platform/Types.h\"\n")
check(BaseNeedNotBeUsed ${WORK}/base PASS)

# A service's backend folders are the component's own: what a backend includes is
# judged by the component's rule, counts as a use of its dependencies, and a
# dependent may include the backend's headers as the service's.
set(backend_rules [=[
include_rule(platform_text platform/text)
include_rule(platform_sync platform/sync platform_text FOLDERS platform/posix/sync platform/win32/sync)
include_rule(brisvane_thread thread platform_sync)
]=])
write_tree(${WORK}/backend "${backend_rules}"
  platform/text/Text.h "#pragma once\n"
  platform/sync/Wait.h "#pragma once\n#include \"platform/posix/sync/Wait.h\"\n"
  platform/posix/sync/Wait.h "#pragma once\n#include \"platform/text/Text.h\"\n"
  platform/win32/sync/Wait.cpp "#include \"platform/sync/Wait.h\"\n"
  thread/Thread.cpp "#include \"platform/posix/sync/Wait.h\"\n")
check(BackendFoldersAreTheComponents ${WORK}/backend PASS)
write_tree(${WORK}/backend-upward "${backend_rules}"
  platform/text/Text.h "#pragma once\n"
  platform/sync/Wait.h "#pragma once\n#include \"platform/text/Text.h\"\n"
  platform/win32/sync/Wait.cpp "#include \"thread/Thread.h\"\n"
  thread/Thread.h "#pragma once\n#include \"platform/sync/Wait.h\"\n")
check(BackendIncludesAreJudged ${WORK}/backend-upward FAIL
  "platform/win32/sync/Wait.cpp:1: error: platform_sync (platform/sync/) includes thread/Thread.h of brisvane_thread (thread/)")
