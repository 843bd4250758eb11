#pragma once

// Each sub-command of the brisvane command lives in a file of its own and adds
// itself to the command line here.

namespace CLI {
class App;
}

namespace hosts {

// Exit codes shared by every sub-command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

void addRegCommand(CLI::App& app);
void addPathCommand(CLI::App& app);
void addAppCommand(CLI::App& app);
void addSiteCommand(CLI::App& app);
void addConsoleCommand(CLI::App& app);
void addPackageCommand(CLI::App& app);

}  // namespace hosts
