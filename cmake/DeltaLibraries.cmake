# Debian's librsync ships no CMake or pkg-config file; libzstd has a pkg-config file.
find_path(RSYNC_INCLUDE_DIR librsync.h REQUIRED)
find_library(RSYNC_LIBRARY rsync REQUIRED)
add_library(Brisvane::Rsync UNKNOWN IMPORTED)
set_target_properties(Brisvane::Rsync PROPERTIES IMPORTED_LOCATION ${RSYNC_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${RSYNC_INCLUDE_DIR})

find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
add_library(Brisvane::Zstd ALIAS PkgConfig::ZSTD)
