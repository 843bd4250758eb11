#pragma once

// The site's side of its package cache: what it keeps after an install, in the
// size its settings give. The session's thread.

#include "sitecache/PackageCache.h"

namespace brisvane {

// Keeps the package in the download folder, just installed, in the site's cache.
// A cache that cannot be opened or written keeps nothing; the install stands.
PackageCache::Kept keepInstalledPackage();

// At the site's start: removes what a crash left half made or half removed in the
// cache, and lets the oldest go when the stored size became smaller.
void tidyPackageCache();

}  // namespace brisvane
