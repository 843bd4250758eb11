#pragma once

// The checks behind the folder dialog's OK button: whether a typed path names a
// folder that may be used, and the creation of the folders it lacks.

// 0 accepts the path. Otherwise the reason has been shown to the operator in a
// message box (1 invalid, 2 cannot be created) or the operator declined to create
// the missing folder (-1). May create folders; the boxes are answered by the
// process's operator, who may pump the calling thread's messages meanwhile.
[[nodiscard]] int CheckFolderPath(const char* path);

// 0 acceptable, 1 invalid, 2 cannot be created. The first three characters are the
// drive part ("C:\"), taken as they are; a path of exactly three is a drive root.
// Each folder name after it is checked in turn and, unless validateOnly, created
// (an existing folder is fine), from the top down; a creation failure leaves the
// levels made before it. A path ending in a backslash (other than a drive root),
// one with two backslashes in a row, one shorter than three characters and one
// that does not fit MAX_PATH with its terminator are invalid.
[[nodiscard]] int MakeFolderPath(const char* path, int validateOnly);

// 1 for a usable folder name, 0 for a null or empty one, one that begins or ends
// with a tab, a space or a dot, or one holding any of " * / : < > ? \ |.
[[nodiscard]] int IsValidFolderName(const char* name);
