#pragma once

// CSiteConnectInfoManager: reads the console's site list ".\Data\SiteInfo.dat" (of
// the process's current directory) and shows its records in the host's list
// control. The host makes the list's columns (three, in report view) first, and
// unloads before it loads again; a load adds to whatever the list holds.

#include "platform/Api.h"
#include "sitelist/SiteInfo.h"

class CListCtrl;

class BRISVANE_API CSiteConnectInfoManager {
 public:
  CSiteConnectInfoManager() = default;
  // Copies hold records of their own: each manager releases only its own array.
  CSiteConnectInfoManager(const CSiteConnectInfoManager& other);
  CSiteConnectInfoManager& operator=(const CSiteConnectInfoManager& other);
  virtual ~CSiteConnectInfoManager();

  // Each record as an item at the top of `list` (so the file's last record shows
  // first): its item text, column 1 and column 2. 0 after a load, also of an empty
  // file; 141 when the file cannot be opened, the list then untouched. Bytes after
  // the last whole record are ignored; siteCount becomes the number of records read.
  long LoadLanConnectInfo(CListCtrl* list);
  // Sites reached by modem have no list: does nothing.
  long LoadModemSiteInfo();
  // Releases the records; siteCount becomes 0.
  long UnLoadSiteInfo();

  int siteCount = 0;
  CSiteInfo* sites = nullptr;  // the records of the last load, owned; null when none
};
