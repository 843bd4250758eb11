#pragma once

// A package's version, parsed: the normalised text and the numbers the update
// session compares between a package and the version installed on a site.
// CPackageManager::ParseVersion fills it; both sides are built by that one rule.

#include "platform/WinTypes.h"
#include "platform/text/String.h"

struct BRISVANE_API st_PackageProfile {
  CString version;       // no spaces, no dots, upper case
  LONG mainNumber = 0;   // the first four characters, read as atoi reads them
  LONG lastDigit = 0;    // the last character as a number, for the two recognised lengths only
  BOOL isLongForm = 0;   // 11 characters once the spaces are gone, dots still in
  BOOL isShortForm = 0;  // 10 characters, measured the same way
};

class BRISVANE_API CPackageProfile : public st_PackageProfile {
 public:
  CPackageProfile();
  // A copy of the record's five fields; a null record gives an empty profile.
  explicit CPackageProfile(st_PackageProfile* record);
  CPackageProfile(const CPackageProfile& other);
  CPackageProfile& operator=(const CPackageProfile& other);
  virtual ~CPackageProfile();

  // Empties the text and zeroes the numbers. Returns 0.
  long UnLoadProfile();
  // Checks nothing yet. Returns 0.
  [[nodiscard]] long IsFileValid() const;
};
