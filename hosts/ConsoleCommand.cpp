// brisvane console push|status: the command line. push pushes an install package to
// a site, or to several at once, and tells in words what happens (ConsolePush.h);
// status asks a site's installed version and nothing more (ConsoleStatus.h).

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "hosts/Commands.h"
#include "hosts/ConsoleDial.h"
#include "hosts/ConsolePush.h"
#include "hosts/ConsoleStatus.h"
#include "hosts/FleetPush.h"
#include "hosts/PackageCheck.h"
#include "hosts/PushOptions.h"
#include "hosts/RateOption.h"
#include "hosts/RetryPolicy.h"
#include "hosts/RolloutPlan.h"
#include "hosts/SiteList.h"
#include "module/Brisvane.h"

namespace hosts {

namespace {

// Splits at the last colon, so "host:8080" gives "host" and 8080, while "host" alone keeps the
// default port. Both outputs are written before the text is judged, so after a throw they may hold
// part of a refused address.
void splitSite(const std::string& site, std::string& host, int& port) {
  port = brisvane::kDefaultPort;
  host = site;
  const auto colon = site.rfind(':');
  bool good = true;
  if (colon != std::string::npos) {
    host = site.substr(0, colon);
    // std::stoi throws on "host:" (no digits) and on a number too large for an int; both end in
    // the same usage error as a port out of range.
    try {
      std::size_t used = 0;
      port = std::stoi(site.substr(colon + 1), &used);
      // std::stoi stops at the first character that is no digit and reports how many it used. For
      // "host:80x" it uses 2 of the 3 characters after the colon, so the port is refused instead
      // of being read as 80.
      good = used == site.size() - colon - 1 && port >= 1 && port <= 65535;
    } catch (const std::exception&) {
      good = false;
    }
  }
  if (!good || host.empty()) {
    throw CLI::ValidationError("--site", "wants HOST or HOST:PORT (a port from 1 to 65535), not \"" + site + "\"");
  }
}

// The address --site names (SiteList.h has the rule); a usage error when it names none.
std::string addressOf(const std::string& site) {
  std::string why;
  auto address = siteAddress(site, why);
  if (!address) throw CLI::ValidationError("--site", why);
  return *address;
}

// The sites of a fleet push or status: names of the site list stand for their addresses.
std::vector<FleetSite> fleetSites(const std::vector<std::string>& named, bool allSites) {
  // With no names and allSites false this returns an empty list without complaint. The callbacks
  // rely on singleSite having run first, which refuses that command line.
  std::vector<FleetSite> sites;
  if (allSites) {
    std::string why;
    const auto list = readSiteList(why);
    if (!list) throw CLI::ValidationError("--all-sites", why);
    for (const SiteEntry& entry : *list) sites.push_back({entry.name, entry.address, {}, 0});
    // A list that cannot be read and a list without entries are told apart: the first reports the
    // reader's reason, the second says how to add a site.
    if (sites.empty()) throw CLI::ValidationError("--all-sites", "the site list is empty (brisvane console sites add)");
  }
  for (const std::string& site : named) {
    sites.push_back({site, addressOf(site), {}, 0});
  }
  for (FleetSite& site : sites) {
    splitSite(site.address, site.host, site.port);  // every address checked before anything starts
  }
  // A site named twice (by name and by address, or twice over) is pushed once, under its first naming.
  std::vector<FleetSite> distinct;
  // Two sites are the same when host text and port are equal, which works only after splitSite has
  // filled in the default port: "a" and "a" with the default port written out then match. The
  // comparison is of text, so a host name and its IP address, or two spellings in different case,
  // stay separate sites.
  for (FleetSite& site : sites) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const FleetSite& other) {
      return other.host == site.host && other.port == site.port;
    });
    // The entry is moved from, which is fine as the loop does not look at it again. Appending
    // keeps the order of naming, and that order decides which sites are the first N that --canary
    // speaks of.
    if (!seen) distinct.push_back(std::move(site));
  }
  return distinct;
}

// The one site a command names, its address split, into `site`; none when it names
// several or --all-sites.
std::optional<std::pair<std::string, int>> singleSite(const std::vector<std::string>& sites, bool allSites,
                                                      std::string& site) {
  // This is also the check that a push or status names some site at all, so it has to come before
  // fleetSites.
  if (sites.empty() && !allSites) {
    throw CLI::ValidationError("--site or --all-sites", "one of them is required");
  }
  // The count is of namings, not of distinct sites: the same site given twice takes the fleet's
  // way, and fleetSites then reduces it to one entry.
  if (sites.size() != 1 || allSites) return std::nullopt;
  // Keeps the name as the user typed it, while the returned pair holds the address it stands for.
  // On the other paths `site` is left untouched.
  site = sites.front();
  std::pair<std::string, int> address;
  // A name from the site list stands for its address.
  splitSite(addressOf(site), address.first, address.second);
  return address;
}

// A callback has no return value, so a status other than success leaves by exception:
// CLI::RuntimeError carries the code through the parser to whoever called parse. Success simply
// returns.
void endWith(int code) {
  if (code != kExitOk) {
    throw CLI::RuntimeError(code);
  }
}

std::string siteHelp() {
  return "The site: a name from the site list, or an address: IPv4[:PORT] or HOST:PORT (default port " +
         std::to_string(brisvane::kDefaultPort) + "); a bare word not on the list is refused";
}

// The option callbacks keep a reference to `rollout` and run later, during parsing, so the caller
// must keep it alive until then. addPush does so by passing a member of the options that its own
// callback shares.
void addRolloutOptions(CLI::App& push, RolloutOptions& rollout) {
  push.add_option("--canary", rollout.canary,
                  "A staged rollout: push to the first N sites alone first, and go on only when none failed")
      ->check(CLI::Range(1, 100000));
  // The text is parsed while the command line is read, so a bad list ends as a usage error before
  // the push callback starts. The rollout's waves are replaced only once the whole list has
  // parsed.
  push.add_option_function<std::string>(
      "--waves",
      [&rollout](const std::string& text) {
        std::string why;
        const auto shares = parseWaveList(text, why);
        if (!shares) throw CLI::ValidationError("--waves", why);
        rollout.waves = *shares;
      },
      "A staged rollout in waves, e.g. 10%,50%,100%: cumulative shares of the sites, each wave begun only when "
      "the one before stayed within --max-failures");
  push.add_option_function<std::string>(
      "--max-failures",
      [&rollout](const std::string& text) {
        // The result is stored first and tested afterwards: an empty optional means that the text
        // was no acceptable share. 0% is accepted and is different from leaving the option out,
        // which gives the defaults named in the help.
        rollout.maxFailuresPercent = parsePercent(text, 0);
        if (!rollout.maxFailuresPercent) {
          throw CLI::ValidationError("--max-failures", "wants a share from 0% to 100%, not \"" + text + "\"");
        }
      },
      "A staged rollout: the share of a wave's sites that may fail before the rollout halts (default " +
          std::to_string(kCanaryMaxFailuresPercent) + "% for the canary, " +
          std::to_string(kWaveMaxFailuresPercent) + "% for later waves)");
}

void addPush(CLI::App& console) {
  // Parsing happens after this function has returned, and the options registered below write
  // straight into this object. The final callback holds a copy of the shared pointer, which keeps
  // the object alive as long as the sub-command.
  auto options = std::make_shared<PushOptions>();
  auto* push = console.add_subcommand("push", "push an install package to a site and install it there");
  auto* sites = push->add_option("--site", options->sites,
                                 siteHelp() + "; repeated, several sites at once");
  auto* all = push->add_flag("--all-sites", options->allSites, "Push to every site of the site list");
  // Only the combination is refused here; that at least one of the two is present is checked in
  // the callback, by singleSite.
  sites->excludes(all);
  push->add_option("--parallel", options->parallel, "With several sites: how many are updated at once (default 4)")
      ->check(CLI::Range(1, 64));
  // The folder has to exist when the command line is parsed, so a mistyped path is refused before
  // any site is contacted.
  auto* package = push->add_option("--package", options->package, "The install package's folder")
                      ->check(CLI::ExistingDirectory);
  auto* choose = push->add_flag("--choose", options->choose,
                                "Choose the package folder in the folder dialog (the folder is read from standard "
                                "input, also with --yes or --no)");
  package->excludes(choose);
  auto* yes = push->add_flag("--yes", options->yes, "Answer yes to the version questions");
  auto* no = push->add_flag("--no", options->no, "Answer no to the version questions");
  yes->excludes(no);
  push->add_flag("--dry-run", options->dryRun,
                 "Check the package, ask the site's version and say what the push would do; send no file");
  push->add_flag("--first-install", options->firstInstall,
                 "Also push to a site that reports no installed version (\"NOT\": a fresh site), which a push "
                 "otherwise leaves alone; a site with a version is checked as always");
  push->add_option("--timeout", options->timeoutSeconds,
                   "Seconds to wait for the outcome, on each try (default 600)")
      ->check(CLI::Range(1, 86400));
  // A duration that does not parse throws before the assignment, so the stored value is replaced
  // only by a good one.
  push->add_option_function<std::string>(
           "--retry-for",
           [options](const std::string& text) {
             const auto duration = parseDuration(text);
             if (!duration) {
               throw CLI::ValidationError("--retry-for", "wants a duration such as 90s, 15m, 1h or 1h30m, not \"" +
                                                              text + "\"");
             }
             options->retryFor = *duration;
           },
           "After a break (the site unreachable, busy, or the connection lost before the site began to install), "
           "try again with a growing, jittered wait for this long, each site on its own (default 1h; 0 tries once; "
           "a plain number is seconds). The status is the last try's")
      ->type_name("DURATION");
  // Shared by the two rate options. The inner callback outlives this helper, yet its reference
  // stays valid: `into` names a field of the shared options, not a local, and `name` is a pointer
  // to a string literal.
  const auto rateOption = [&](const char* name, std::uint64_t& into, const std::string& help) {
    push->add_option_function<std::string>(
            name,
            [name, &into](const std::string& text) {
              const auto rate = parseRate(text);
              if (!rate) {
                throw CLI::ValidationError(name, std::string("wants bytes a second such as 500k, 2M or 64Ki, at least ") +
                                                     std::to_string(kLowestRate) + ", not \"" + text + "\"");
              }
              into = *rate;
            },
            help)
        ->type_name("RATE");
  };
  rateOption("--bwlimit", options->bwlimit,
             "Cap each site's push at RATE bytes a second (bytes, not bits): a whole number with k, M, G (1000, "
             "1000^2, 1000^3) or Ki, Mi, Gi (1024...); 2M is 2000000 bytes (16 Mbit/s) a second");
  rateOption("--total-bwlimit", options->totalBwlimit,
             "Cap the pushes to all sites together at RATE bytes a second, shared alike among the sites sending "
             "(as --bwlimit)");
  push->add_flag("--json", options->json,
                 "Write each event and a closing summary as JSON objects, one a line, on standard output (the "
                 "words go to standard error)");
  push->add_option("--site-file-limit", options->siteFileLimit,
                   "The largest file, in bytes, that the sites take (a site's BRISVANE_MAX_DATA_BYTES; default " +
                       std::to_string(brisvane::kDefaultMaxDataBytes) +
                       "; for a file over " + std::to_string(largestPacketFile()) +
                       " bytes, which goes only in the extension's pieces, the sites' BRISVANE_MAX_FILE_BYTES): a "
                       "larger file is refused before anything is sent")
      ->check(CLI::Range(1LL, largestFile()));
  push->add_option("--progress-picture", options->progressPicture,
                   "Save the picture of the progress controls (the file's bar above the whole push's) as this "
                   "PNG file when each file is complete and when the push ends, whichever way: it keeps the push "
                   "as it ended")
      ->check([](const std::string& path) -> std::string {
        // Finds the folder that is to hold the picture: "out/p.png" gives "out", "p.png" gives "."
        // and "/p.png" gives "/", which would otherwise become an empty path.
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        // CLI11 validators return an empty string for success and the error text otherwise, so an
        // empty answer from ExistingDirectory means that the folder is there. The picture file
        // itself need not exist yet.
        return CLI::ExistingDirectory(folder).empty() ? std::string() : "no folder " + folder + " for the picture";
      });
  addRolloutOptions(*push, options->rollout);
  addPushDialOptions(*push, options->dial);
  push->footer(
      "Progress goes to standard output (bars on a terminal), errors to standard error. Ctrl-C stops the\n"
      "console and says what it interrupted, also while it waits to try again.\n" +
      exitStatusHelp(kUsedByPush | kUsedByDryRun));
  // Runs once the options are parsed, and checks the rules that span several of them. Nothing is
  // started until these have passed.
  push->callback([options] {
    if (options->package.empty() && !options->choose) {
      throw CLI::ValidationError("--package or --choose", "one of them is required");
    }
    if (options->json && !options->dial.number.empty()) {
      // The dial's own lines are written on standard output, which --json keeps for JSON.
      throw CLI::ValidationError("--json", "does not go with --dial");
    }
    // Besides choosing the path, this fills options->site when exactly one site is named, so it
    // has to come before runPush.
    const auto one = singleSite(options->sites, options->allSites, options->site);
    // A staged rollout to one site is still a rollout: it goes the fleet's way.
    if (one && !options->rollout.staged()) {
      endWith(runPush(*options, one->first, one->second));
      return;
    }
    // Each of these belongs to one site's push.
    if (!options->dial.number.empty() || !options->progressPicture.empty()) {
      // One site with a staged rollout reaches this point as well, so --dial and
      // --progress-picture are refused there too, even with a single --site.
      throw CLI::ValidationError("--dial and --progress-picture", "take one --site");
    }
    // fleetSites resolves and splits the addresses before runFleetPush is entered, so one bad
    // address stops the push to all of them.
    endWith(runFleetPush(*options, fleetSites(options->sites, options->allSites)));
  });
}

void addStatus(CLI::App& console) {
  auto options = std::make_shared<StatusOptions>();
  auto* status = console.add_subcommand(
      "status", "ask a site its installed version and whether it is busy; starts no update");
  auto* sites = status->add_option("--site", options->sites, siteHelp() + "; repeated, several sites in a table");
  auto* all = status->add_flag("--all-sites", options->allSites, "Ask every site of the site list, in a table");
  sites->excludes(all);
  status->add_option("--parallel", options->parallel, "With several sites: how many are asked at once (default 8)")
      ->check(CLI::Range(1, 64));
  status->add_flag("--json", options->json,
                   "Write the answer and a closing summary as JSON objects, one a line, on standard output");
  status->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the site's answer (default 30)")
      ->check(CLI::Range(1, 86400));
  status->footer(exitStatusHelp(kUsedByStatus));
  // Follows the same split as push, with no staged case: one named site gets the plain answer,
  // while several, or --all-sites, give the table. Repeated sites are merged for the table by
  // fleetSites.
  status->callback([options] {
    if (const auto one = singleSite(options->sites, options->allSites, options->site)) {
      endWith(runStatus(*options, one->first, one->second));
      return;
    }
    endWith(runStatusTable(*options, fleetSites(options->sites, options->allSites)));
  });
}

}  // namespace

// Exactly one sub-command must follow, so a bare "console" is a usage error. The parent app owns
// the returned object, which is why the functions below can take it by reference and nothing here
// frees it.
void addConsoleCommand(CLI::App& app) {
  auto* console = app.add_subcommand("console", "the operator's console: push updates to sites, ask their state");
  console->require_subcommand(1);
  addPush(*console);
  addStatus(*console);
  addSitesCommand(*console);
  addConsoleDialCommands(*console);
}

}  // namespace hosts
