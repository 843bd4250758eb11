#pragma once

// The registry values the library reads and writes (all under HKEY_LOCAL_MACHINE)
// and its fixed places on the site. There is no configuration file.

namespace brisvane {

// The site's listening port, written as "8083" when missing, and the consoles it serves.
inline constexpr const char* kSiteSettingsKey = "SOFTWARE\\VRENKO\\PORT\\";
inline constexpr const char* kPortValue = "Faltrane";
inline constexpr const char* kAllowedConsolesValue = "AllowedConsoles";

// The installed product's version, and its folder as its installer records it.
inline constexpr const char* kVersionKey = "software\\vrenko";
inline constexpr const char* kVersionValue = "version";
inline constexpr const char* kInstalledKey = "software\\Microsoft\\Windows\\currentVersion\\Uninstall\\TALVENHOST\\";
inline constexpr const char* kInstalledPathValue = "InstalledPath";

// Where a site backs up its product before an update.
inline constexpr const char* kBackupFolder = "c:\\SITE_BACKUP";

}  // namespace brisvane
