#pragma once

// The C runtime's calls on files and folders by name. Paths are Windows paths (see
// PathMapping.h); each returns 0 on success, else -1 with errno set. As on the
// platform, a read-only entry (owner write bit clear) is not writable and cannot
// be deleted, also for root. Any thread.

#include "platform/Api.h"

// Mode 0: exists; 2: writable; 4: readable; 6: both. Other modes give EINVAL.
BRISVANE_API int _access(const char* path, int mode);
// One level; EEXIST when the entry exists, ENOENT when the parent is missing.
BRISVANE_API int _mkdir(const char* path);
// A file; EACCES for a read-only file or a folder.
BRISVANE_API int _unlink(const char* path);
// An empty folder; EACCES for a read-only one or a drive's root, ENOTEMPTY when it holds anything.
BRISVANE_API int _rmdir(const char* path);
