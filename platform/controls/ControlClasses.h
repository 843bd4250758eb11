#pragma once

// The built-in window classes: the child controls EDIT, BUTTON, STATIC, the
// folder tree's SysTreeView32, the site list's SysListView32 and the progress bar
// msctls_progress32, and the dialog class "#32770". Each paints itself in the
// system colours.
//
// A static initialiser in a static library may be dropped by the linker, so every
// entry point that creates these windows registers them first by calling
// registerControlClasses(); it is cheap after the first call. Any thread.

#include "platform/Api.h"

inline constexpr const char* WC_EDITA = "EDIT";
inline constexpr const char* WC_BUTTONA = "BUTTON";
inline constexpr const char* WC_STATICA = "STATIC";
inline constexpr const char* WC_TREEVIEWA = "SysTreeView32";
inline constexpr const char* WC_DIALOGA = "#32770";
inline constexpr const char* PROGRESS_CLASSA = "msctls_progress32";

namespace platform {

BRISVANE_API void registerControlClasses();

}  // namespace platform
