#pragma once

// Removing an entry of a folder and everything below it, relative to the folder's
// descriptor: a symbolic link is removed as an entry, never followed.

namespace brisvane {

// True when nothing of the entry is left (also when there was none).
bool removeTreeAt(int folder, const char* name);

}  // namespace brisvane
