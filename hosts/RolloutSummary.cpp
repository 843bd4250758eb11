/*
 * Turns a rollout's plan and its outcomes into JSON: a line as a wave begins, a line as it ends,
 * and one closing summary. Plan, sites and outcomes are tied by index alone: outcomes[i] belongs
 * to sites[i], and a wave is a run of those indexes, so all must keep one order. Wave lines and
 * the summary share the helpers that describe and count a wave, so both agree on what counts as
 * failed. Waves are numbered from 1 in the output and from 0 in the code.
 */
#include "hosts/RolloutSummary.h"

#include "hosts/ExitStatus.h"
#include "hosts/PushReport.h"

namespace hosts {

namespace {

// The items must be JSON already, since no quotes are added here: names go through jsonString
// first, and objects come as their text. No items give "[]".
std::string arrayOf(const std::vector<std::string>& items) {
  std::string list = "[";
  for (const std::string& item : items) {
    if (list.size() > 1) list += ',';
    list += item;
  }
  return list + "]";
}

struct WaveCounts {
  std::size_t installed = 0;
  std::size_t failed = 0;
};

// A site not touched counts as neither, so the two may fall short of the wave's size: two sites
// with kExitOk, one with another status and one not touched give installed 2, failed 1.
WaveCounts countsOf(const RolloutWave& wave, const std::vector<FleetOutcome>& outcomes) {
  WaveCounts counts;
  for (std::size_t i = wave.first; i < wave.first + wave.count; ++i) {
    if (outcomes[i].status == kExitOk) {
      ++counts.installed;
    } else if (outcomes[i].status != kRolloutNotTouched) {
      ++counts.failed;
    }
  }
  return counts;
}

// The wave's number (from 1), whether it is the canary, its sites by name and its share.
JsonObject waveObject(const std::vector<FleetSite>& sites, const std::vector<RolloutWave>& plan, std::size_t w) {
  const RolloutWave& wave = plan[w];
  std::vector<std::string> names;
  for (std::size_t i = wave.first; i < wave.first + wave.count; ++i) names.push_back(jsonString(sites[i].name));
  JsonObject object;
  object.add("wave", static_cast<unsigned long long>(w + 1))
      .addRaw("canary", wave.canary ? "true" : "false")
      .addRaw("sites", arrayOf(names))
      .add("max_failures_percent", wave.maxFailuresPercent);
  return object;
}

JsonObject& addCounts(JsonObject& object, const WaveCounts& counts) {
  return object.add("installed", static_cast<unsigned long long>(counts.installed))
      .add("failed", static_cast<unsigned long long>(counts.failed));
}

// Relies on the waves following one another without gaps: with waves of 2 and 8 sites, site 1 is
// below 0 + 2 and in wave 0, while site 2 is in wave 1. The plan must hold at least one wave.
std::size_t waveOf(const std::vector<RolloutWave>& plan, std::size_t site) {
  for (std::size_t w = 0; w < plan.size(); ++w) {
    if (site < plan[w].first + plan[w].count) return w;
  }
  return plan.size() - 1;
}

std::string siteEntry(const FleetSite& site, const FleetOutcome& outcome, std::size_t wave, bool dryRun) {
  const unsigned command = dryRun ? kUsedByDryRun : kUsedByPush;
  if (outcome.status == kRolloutNotTouched) {
    // Never pushed: no status, version or time to give.
    return JsonObject()
        .add("site", site.name)
        .add("address", site.address)
        .add("outcome", "not touched (the rollout halted before its wave)")
        .add("wave", static_cast<unsigned long long>(wave + 1))
        .add("result", rolloutResult(outcome.status))
        .text();
  }
  JsonObject entry = siteSummary(site.name, site.address, outcome.status, exitStatusMeaning(outcome.status, command),
                                 outcome.versionBefore, outcome.seconds);
  entry.add("wave", static_cast<unsigned long long>(wave + 1));
  // A dry run installs nothing, so even kExitOk must not be written as "installed".
  if (!dryRun) entry.add("result", rolloutResult(outcome.status));
  return entry.text();
}

}  // namespace

const char* rolloutResult(int status) {
  if (status == kExitOk) return "installed";
  return status == kRolloutNotTouched ? "not-touched" : "failed";
}

void writeWaveLine(const JsonLines& json, const std::vector<FleetSite>& sites, const std::vector<RolloutWave>& plan,
                   std::size_t wave, const std::vector<FleetOutcome>* outcomes) {
  // Whether outcomes are given decides both the state and the counts. A wave that halted the
  // rollout also reads "ended" here; only the summary tells "halted" apart.
  JsonObject line;
  line.add("type", "wave").add("state", outcomes == nullptr ? "begins" : "ended").add("time", jsonTimeNow());
  line.addAll(waveObject(sites, plan, wave));
  if (outcomes != nullptr) addCounts(line, countsOf(plan[wave], *outcomes));
  json.write(line);
}

void writeRolloutSummary(const JsonLines& json, int status, const std::vector<FleetSite>& sites,
                         const std::vector<FleetOutcome>& outcomes, const std::vector<RolloutWave>& plan,
                         const RolloutEnd& end, bool dryRun) {
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < sites.size(); ++i)
    entries.push_back(siteEntry(sites[i], outcomes[i], waveOf(plan, i), dryRun));
  std::vector<std::string> waves;
  for (std::size_t w = 0; w < plan.size(); ++w) {
    JsonObject wave = waveObject(sites, plan, w);
    if (dryRun) {
      wave.add("state", "planned");
    } else if (w < end.wavesBegun) {
      // An empty end.halted equals no index, so without a halt every wave begun reads "ended".
      wave.add("state", end.halted == w ? "halted" : "ended");
      addCounts(wave, countsOf(plan[w], outcomes));
    } else {
      wave.add("state", "not-begun");
    }
    waves.push_back(wave.text());
  }
  // Added raw below, so this is JSON's null and not a string; a halt replaces it with an object.
  std::string halted = "null";
  if (end.halted) {
    const RolloutWave& wave = plan[*end.halted];
    JsonObject halt;
    halt.add("wave", static_cast<unsigned long long>(*end.halted + 1))
        .add("sites", static_cast<unsigned long long>(wave.count));
    addCounts(halt, countsOf(wave, outcomes))
        .add("max_failures_percent", wave.maxFailuresPercent)
        .add("reason", end.reason);
    halted = halt.text();
  }
  json.write(JsonObject()
                 .add("type", "summary")
                 .add("time", jsonTimeNow())
                 .add("status", status)
                 .addRaw("sites", arrayOf(entries))
                 .addRaw("waves", arrayOf(waves))
                 .addRaw("halted", halted));
}

}  // namespace hosts
