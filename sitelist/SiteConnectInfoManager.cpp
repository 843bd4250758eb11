#include "sitelist/SiteConnectInfoManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/ResultCodes.h"
#include "platform/controls/ListCtrl.h"
#include "platform/fs/File.h"
#include "platform/fs/PathMapping.h"

namespace {

constexpr const char* kSiteListFile = ".\\Data\\SiteInfo.dat";

// A copy of `count` records, null for none.
CSiteInfo* copyRecords(const CSiteInfo* records, int count) {
  if (records == nullptr || count <= 0) return nullptr;
  auto* copy = new CSiteInfo[static_cast<std::size_t>(count)];
  std::copy(records, records + count, copy);
  return copy;
}

}  // namespace

CSiteInfo& CSiteInfo::operator=(const CSiteInfo& other) {
  if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof(CSiteInfo));
  return *this;
}

// The records of a copy live as long as the copy: its own array, never a shared one.
CSiteConnectInfoManager::CSiteConnectInfoManager(const CSiteConnectInfoManager& other)
    : siteCount(other.siteCount), sites(copyRecords(other.sites, other.siteCount)) {}

CSiteConnectInfoManager& CSiteConnectInfoManager::operator=(const CSiteConnectInfoManager& other) {
  if (this != &other) {
    CSiteInfo* copy = copyRecords(other.sites, other.siteCount);
    delete[] sites;
    sites = copy;
    siteCount = other.siteCount;
  }
  return *this;
}

CSiteConnectInfoManager::~CSiteConnectInfoManager() { delete[] sites; }

long CSiteConnectInfoManager::LoadLanConnectInfo(CListCtrl* list) {
  // Only a regular file is a list: opening a FIFO or a device would wait on it.
  struct stat info {};
  if (::stat(platform::toHostPath(kSiteListFile).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return brisvane::kFileNotOpened;
  }
  CFile file;
  // Other consoles may read the list at the same time; its writers replace it whole.
  if (!file.Open(kSiteListFile, CFile::modeRead | CFile::shareDenyWrite, nullptr)) return brisvane::kFileNotOpened;
  const ULONGLONG length = file.GetLength();
  const auto count = static_cast<int>(std::min<ULONGLONG>(length / sizeof(CSiteInfo), 0x7FFFFFFF));
  if (count == 0) {
    file.Close();
    return brisvane::kOk;
  }
  // A load before the last one was unloaded keeps no stray array behind.
  delete[] sites;
  sites = new CSiteInfo[static_cast<std::size_t>(count)]();
  siteCount = count;
  for (int i = 0; i < count; ++i) {
    CSiteInfo& record = sites[i];
    file.Read(&record, sizeof(CSiteInfo));
    if (list == nullptr) continue;
    const std::string name = brisvane::siteField(record.itemText);
    const std::string column1 = brisvane::siteField(record.column1Text);
    const std::string column2 = brisvane::siteField(record.column2Text);
    const int item = list->InsertItem(LVIF_TEXT | LVIF_IMAGE, 0, name.c_str(), 0, 0, 0, 0);
    list->SetItem(item, 1, LVIF_TEXT, column1.c_str(), 0, 0, 0, 0);
    list->SetItem(item, 2, LVIF_TEXT, column2.c_str(), 0, 0, 0, 0);
  }
  file.Close();
  return brisvane::kOk;
}

long CSiteConnectInfoManager::LoadModemSiteInfo() { return brisvane::kOk; }

long CSiteConnectInfoManager::UnLoadSiteInfo() {
  delete[] sites;
  sites = nullptr;
  siteCount = 0;
  return brisvane::kOk;
}
