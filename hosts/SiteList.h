#pragma once

// The console's site list, ".\Data\SiteInfo.dat" of the current directory: read
// through the library's CSiteConnectInfoManager, written here (the library only
// reads it). A record is a site: its short name, its address (HOST or HOST:PORT)
// and a description.

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace hosts {

struct SiteEntry {
  std::string name;
  std::string address;
  std::string description;
};

// The sites in file order; an empty list when there is no file. Fails (nullopt,
// with `why` set) only when the file is there but cannot be read.
std::optional<std::vector<SiteEntry>> readSiteList(std::string& why);

// The address of the site named `name` in the list, nullopt when the list has none.
std::optional<std::string> addressOfSite(const std::string& name);

// `console sites`, `console sites add`, `console sites remove`.
void addSitesCommand(CLI::App& console);

}  // namespace hosts
