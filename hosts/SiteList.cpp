// brisvane console sites: the console's site list, shown as the list control shows
// it (the last record first) and edited record by record.

#include "hosts/SiteList.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hosts/Commands.h"
#include "hosts/ShownText.h"
#include "module/Brisvane.h"
#include "platform/fs/PathMapping.h"

namespace hosts {

namespace {

constexpr const char* kSiteListFile = ".\\Data\\SiteInfo.dat";

template <std::size_t N>
bool fits(const std::string& text, const char (&)[N]) {
  return text.size() < N && text.find('\0') == std::string::npos;
}

// Filled in place: the record, like the file's, has no copy constructor of its own.
void fillRecord(CSiteInfo& record, const SiteEntry& site) {
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  std::memcpy(record.itemText, site.name.data(), site.name.size());
  std::memcpy(record.column1Text, site.address.data(), site.address.size());
  std::memcpy(record.column2Text, site.description.data(), site.description.size());
}

// A list control as the console's dialog has it: three columns, report view.
struct SiteListControl {
  SiteListControl() {
    created = list.Create(LVS_REPORT, RECT{0, 0, 600, 300}, nullptr, 1) != FALSE;
    list.InsertColumn(0, "name");
    list.InsertColumn(1, "address");
    list.InsertColumn(2, "description");
  }
  CListCtrl list;
  bool created = false;
};

// Written beside the list and renamed over it, so that a reader sees the old list
// or the new one whole, never a part.
bool writeSiteList(const std::vector<SiteEntry>& sites, std::string& why) {
  const std::string path = platform::toHostPath(kSiteListFile);
  const std::string folder = path.substr(0, path.rfind('/'));
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    why = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    why = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool written = true;
  for (const SiteEntry& site : sites) {
    CSiteInfo record;
    fillRecord(record, site);
    written = written && ::write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
  }
  written = written && ::fsync(fd) == 0;
  const int error = errno;
  written = (::close(fd) == 0) && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    why = "cannot write " + path + ": " + std::strerror(written ? errno : error);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

int listSites() {
  SiteListControl control;
  CSiteConnectInfoManager manager;
  if (!control.created) {
    std::fprintf(stderr, "brisvane console sites: the list control cannot be created\n");
    return kExitFailure;
  }
  if (manager.LoadLanConnectInfo(&control.list) != brisvane::kOk) {
    std::printf("console: no site list yet (%s); add a site with: brisvane console sites add NAME ADDRESS\n",
                platform::toHostPath(kSiteListFile).c_str());
    return kExitOk;
  }
  const int rows = control.list.GetItemCount();
  // The list is a file anyone may have written: its texts are shown escaped.
  std::vector<std::array<std::string, 3>> cells(static_cast<std::size_t>(rows));
  std::array<std::size_t, 3> widths{4, 7, 11};
  for (int i = 0; i < rows; ++i) {
    for (int c = 0; c < 3; ++c) {
      auto& cell = cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
      cell = shownText(static_cast<const char*>(control.list.GetItemText(i, c)));
      widths[static_cast<std::size_t>(c)] = std::max(widths[static_cast<std::size_t>(c)], cell.size());
    }
  }
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c) {
    std::printf("%-*s  %-*s  %s\n", static_cast<int>(widths[0]), a.c_str(), static_cast<int>(widths[1]), b.c_str(),
                c.c_str());
  };
  line("NAME", "ADDRESS", "DESCRIPTION");
  for (const auto& row : cells) {
    line(row[0], row[1], row[2]);
  }
  std::printf("%d site%s\n", rows, rows == 1 ? "" : "s");
  return kExitOk;
}

// The address as the console takes it: HOST or HOST:PORT, the port 1..65535.
bool validAddress(const std::string& address) {
  if (address.empty() || address.find_first_of(" \t") != std::string::npos) return false;
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return true;
  const std::string port = address.substr(colon + 1);
  if (colon == 0 || port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  const int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

int addSite(const SiteEntry& site) {
  const CSiteInfo layout{};
  const auto refuse = [](const std::string& what) {
    std::fprintf(stderr, "brisvane console sites add: %s\n", what.c_str());
    return kExitUsage;
  };
  if (site.name.empty() || !fits(site.name, layout.itemText)) {
    return refuse("the name \"" + site.name + "\" does not fit: a name has 1 to 7 bytes");
  }
  if (!validAddress(site.address)) return refuse("\"" + site.address + "\" is not HOST or HOST:PORT");
  if (!fits(site.address, layout.column1Text)) {
    return refuse("the address \"" + site.address + "\" does not fit: an address has at most 15 bytes");
  }
  if (!fits(site.description, layout.column2Text)) {
    return refuse("the description does not fit: a description has at most 63 bytes");
  }
  std::string why;
  auto sites = readSiteList(why);
  if (!sites) {
    std::fprintf(stderr, "brisvane console sites add: %s\n", why.c_str());
    return kExitFailure;
  }
  if (std::any_of(sites->begin(), sites->end(), [&](const SiteEntry& s) { return s.name == site.name; })) {
    return refuse("the list already has a site named \"" + site.name + "\"; remove it first");
  }
  sites->push_back(site);
  if (!writeSiteList(*sites, why)) {
    std::fprintf(stderr, "brisvane console sites add: %s\n", why.c_str());
    return kExitFailure;
  }
  std::printf("console: added site %s (%s)\n", site.name.c_str(), site.address.c_str());
  return kExitOk;
}

int removeSite(const std::string& name) {
  std::string why;
  auto sites = readSiteList(why);
  if (!sites) {
    std::fprintf(stderr, "brisvane console sites remove: %s\n", why.c_str());
    return kExitFailure;
  }
  const auto before = sites->size();
  std::erase_if(*sites, [&](const SiteEntry& s) { return s.name == name; });
  if (sites->size() == before) {
    std::fprintf(stderr, "brisvane console sites remove: the list has no site named \"%s\"\n", name.c_str());
    return kExitUsage;
  }
  if (!writeSiteList(*sites, why)) {
    std::fprintf(stderr, "brisvane console sites remove: %s\n", why.c_str());
    return kExitFailure;
  }
  std::printf("console: removed site %s\n", name.c_str());
  return kExitOk;
}

}  // namespace

std::optional<std::vector<SiteEntry>> readSiteList(std::string& why) {
  const std::string path = platform::toHostPath(kSiteListFile);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return std::vector<SiteEntry>{};
  if (!S_ISREG(info.st_mode)) {
    why = "the site list " + path + " is not a regular file";
    return std::nullopt;
  }
  // Read without a list control: only the records are wanted.
  CSiteConnectInfoManager manager;
  if (manager.LoadLanConnectInfo(nullptr) != brisvane::kOk) {
    why = "cannot read the site list " + path;
    return std::nullopt;
  }
  std::vector<SiteEntry> sites;
  sites.reserve(static_cast<std::size_t>(manager.siteCount));
  for (int i = 0; i < manager.siteCount; ++i) {
    const CSiteInfo& record = manager.sites[i];
    sites.push_back({brisvane::siteField(record.itemText), brisvane::siteField(record.column1Text),
                     brisvane::siteField(record.column2Text)});
  }
  return sites;
}

std::optional<std::string> siteAddress(const std::string& site, std::string& why) {
  std::string listWhy;
  const auto sites = readSiteList(listWhy);
  if (sites) {
    for (const SiteEntry& entry : *sites) {
      if (entry.name == site) return entry.address;
    }
  }
  in_addr ipv4{};
  const std::string host = site.substr(0, site.rfind(':'));
  if (site.find(':') != std::string::npos || ::inet_pton(AF_INET, host.c_str(), &ipv4) == 1) return site;
  why = !sites ? listWhy + ", so the name \"" + site + "\" cannot be looked up"
               : "\"" + site + "\" is not a name of the site list " + platform::toHostPath(kSiteListFile) +
                     " (brisvane console sites); an address is written IPv4[:PORT] or HOST:PORT";
  return std::nullopt;
}

void addSitesCommand(CLI::App& console) {
  auto* sites = console.add_subcommand("sites", "list the console's sites, or add or remove one");
  sites->callback([sites] {
    if (sites->get_subcommands().empty()) {
      const int code = listSites();
      if (code != kExitOk) throw CLI::RuntimeError(code);
    }
  });
  auto entry = std::make_shared<SiteEntry>();
  auto* add = sites->add_subcommand("add", "add a site to the list");
  add->add_option("name", entry->name, "The site's short name (1 to 7 bytes)")->required();
  add->add_option("address", entry->address, "HOST or HOST:PORT (at most 15 bytes)")->required();
  add->add_option("--description", entry->description, "What the site is (at most 63 bytes)");
  add->callback([entry] {
    const int code = addSite(*entry);
    if (code != kExitOk) throw CLI::RuntimeError(code);
  });
  auto name = std::make_shared<std::string>();
  auto* remove = sites->add_subcommand("remove", "remove a site from the list");
  remove->add_option("name", *name, "The site's short name")->required();
  remove->callback([name] {
    const int code = removeSite(*name);
    if (code != kExitOk) throw CLI::RuntimeError(code);
  });
}

}  // namespace hosts
