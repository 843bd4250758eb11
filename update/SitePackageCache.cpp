/*
 * Ties the site's package cache to its stored settings: both calls read the size limit afresh, so
 * a changed setting applies at the next call.
 */
#include "update/SitePackageCache.h"

#include "common/Configuration.h"
#include "platform/fs/PathMapping.h"
#include "update/SiteSettings.h"

namespace brisvane {

PackageCache::Kept keepInstalledPackage() {
  std::optional<PackageCache> cache = PackageCache::openForSite(SiteSettings::load().packageCacheBytes());
  if (!cache) return PackageCache::Kept::Failed;
  return cache->keep(platform::toHostFolderPath(kDownloadFolder));
}

void tidyPackageCache() { (void)PackageCache::openForSite(SiteSettings::load().packageCacheBytes()); }

}  // namespace brisvane
