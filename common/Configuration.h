#pragma once

// The registry values the library reads and writes (all under HKEY_LOCAL_MACHINE)
// and its fixed places on the site. There is no configuration file.

namespace brisvane {

// The site's listening port, written as "8083" when missing, and the consoles it serves.
inline constexpr const char* kSiteSettingsKey = "SOFTWARE\\VRENKO\\PORT\\";
inline constexpr const char* kPortValue = "Faltrane";
inline constexpr const char* kAllowedConsolesValue = "AllowedConsoles";
// The public keys whose signed packages the site installs; none: it installs unsigned ones.
inline constexpr const char* kTrustedPackageKeysValue = "TrustedPackageKeys";
// The port a site listens on when none is stored, and a console's when the site names none.
inline constexpr int kDefaultPort = 8083;
// How long, in seconds, a site waits for a console that sends nothing before it drops
// it. The default leaves an operator ample time to answer the console's version question.
inline constexpr const char* kIdleLimitValue = "IdleLimit";
// The resume store's bounds: its size in MiB (0: nothing is kept) and the hours a
// package's pieces are kept unused.
inline constexpr const char* kResumeSizeValue = "ResumeSize";
inline constexpr const char* kResumeAgeValue = "ResumeAge";
inline constexpr unsigned kDefaultIdleLimitSeconds = 600;
// How many bytes of installed packages a site keeps as bases for deltas (0: none).
inline constexpr const char* kPackageCacheSizeValue = "PackageCacheSize";
inline constexpr unsigned long long kDefaultPackageCacheBytes = 1ull << 30;

// The installed product's version, and its folder as its installer records it.
inline constexpr const char* kVersionKey = "software\\vrenko";
inline constexpr const char* kVersionValue = "version";
inline constexpr const char* kInstalledKey = "software\\Microsoft\\Windows\\currentVersion\\Uninstall\\TALVENHOST\\";
inline constexpr const char* kInstalledPathValue = "InstalledPath";
// The installed product's identity file, below its folder.
inline constexpr const char* kIdentityFile = "\\data\\idFile.dat";

// Where a site backs up its product before an update, and the name of the backup's
// history record in that folder.
inline constexpr const char* kBackupFolder = "c:\\SITE_BACKUP";
inline constexpr const char* kHistoryFileName = "history.dat";

// The record of a site's update under way, kept until the product is whole again:
// what a site that crashed finds there when it starts tells it how to recover.
inline constexpr const char* kUpdateJournalFolder = "c:\\SITE_UPDATE";

// Where a site keeps the packages it installed, as bases for the next updates.
inline constexpr const char* kPackageCacheFolder = "c:\\SITE_CACHE";

// Where a site receives a package's files.
inline constexpr const char* kDownloadFolder = "C:\\TmpDown\\";
// Where a site keeps the pieces of transfers that did not finish, a folder per
// package, until the same package is pushed again (update/ResumeStore.h).
inline constexpr const char* kResumeFolder = "C:\\SITE_RESUME";
inline constexpr unsigned long long kDefaultResumeBytes = 4ull << 30;
inline constexpr unsigned kDefaultResumeHours = 7 * 24;
// A signed package's manifest, at the package's top and so in the download folder.
inline constexpr const char* kManifestFileName = "brisvane.manifest";

}  // namespace brisvane
