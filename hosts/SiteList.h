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

// What `--site` names, as an address (HOST or HOST:PORT). The rule: a name of the
// site list stands for its address; otherwise only an address written as one is
// taken: an IPv4 address (a.b.c.d, with or without :PORT) or HOST:PORT with the port
// given. A bare word that is not on the list is never looked up as a host name, so a
// mistyped or unreadable name cannot send a package to whatever answers to it:
// nullopt, with `why` naming the list.
std::optional<std::string> siteAddress(const std::string& site, std::string& why);

// `console sites`, `console sites add`, `console sites remove`.
void addSitesCommand(CLI::App& console);

}  // namespace hosts
