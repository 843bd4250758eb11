#pragma once

// The backup folder's crash safety. A backup is built beside the last good one
// (folder + ".new"), renamed to folder + ".ready" once whole, and swapped in: the
// good one is renamed to folder + ".old", the ready one takes its name, the old one
// is deleted. At every moment one of them is a whole backup, and the folders that
// exist tell which.
//
// The backup's own record "history.dat" shares its folder with the product's
// files. A product's top-level entry of that name, or of that name followed by
// tildes, is kept in the backup with one tilde more ("history.dat~"...), so the
// record never takes the place of a product file and never enters the product.

#include "platform/text/String.h"

namespace brisvane {

inline constexpr const char* kBackupBuilding = ".new";
inline constexpr const char* kBackupReady = ".ready";
inline constexpr const char* kBackupRetired = ".old";

// Completes or undoes a swap that a crash interrupted, and removes a backup that was
// still being built: afterwards `backupPath` is the last whole backup (or absent
// when there never was one), and only a ".old" that cannot be deleted may be left.
void recoverBackupFolders(const CString& backupPath);

// Empties `product` and copies the backup folder back into it, the product's own
// "history.dat" included and the backup's record left out. 0, else 134 (also,
// touching nothing, when there is no backup or the two folders overlap).
long restoreBackupInto(const CString& product);

}  // namespace brisvane
