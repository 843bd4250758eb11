/*
 * Copies and resets a parsed version as one whole record, through the base struct, so a field
 * added to that struct is covered without a change here.
 */
#include "package/PackageProfile.h"

CPackageProfile::CPackageProfile() = default;

CPackageProfile::CPackageProfile(st_PackageProfile* record) {
  if (record != nullptr) static_cast<st_PackageProfile&>(*this) = *record;
}

CPackageProfile::CPackageProfile(const CPackageProfile& other) = default;

CPackageProfile& CPackageProfile::operator=(const CPackageProfile& other) = default;

CPackageProfile::~CPackageProfile() = default;

long CPackageProfile::UnLoadProfile() {
  static_cast<st_PackageProfile&>(*this) = st_PackageProfile{};
  return 0;
}

long CPackageProfile::IsFileValid() const { return 0; }
