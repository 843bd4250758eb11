#pragma once

// Each sub-command of the brisvane command lives in a file of its own and adds
// itself to the command line here.

#include "hosts/ExitStatus.h"

namespace CLI {
class App;
}

namespace hosts {

void addRegCommand(CLI::App& app);
void addPathCommand(CLI::App& app);
void addAppCommand(CLI::App& app);
void addSiteCommand(CLI::App& app);
void addConsoleCommand(CLI::App& app);
void addListenCommand(CLI::App& app);
void addRasCommand(CLI::App& app);
void addPackageCommand(CLI::App& app);

}  // namespace hosts
