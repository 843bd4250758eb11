#pragma once

// Putting what was written onto the disk, for state that must survive a power cut:
// write, sync the file, rename, sync the folder. A file's own sync is
// FlushFileBuffers (FileApi.h); a folder's entries (a file created, renamed or
// deleted in it) reach the disk only with a sync of the folder itself, which the
// platform has no call for: these are this layer's own. Paths are Windows paths
// (see PathMapping.h). Each returns false when the disk reports a failure or the
// entry cannot be opened; nothing is followed through a symbolic link. Any thread;
// each blocks until the disk has the data.

namespace platform {

// The folder's entries.
[[nodiscard]] bool syncFolder(const char* path);
// The entries of the folder that holds `path` (its parent).
[[nodiscard]] bool syncParentFolder(const char* path);
// A file's bytes, by name.
[[nodiscard]] bool syncFile(const char* path);
// Every file and folder of the tree, `path` itself included (symbolic links are
// synced as entries of their folders, not followed).
[[nodiscard]] bool syncTree(const char* path);

}  // namespace platform
