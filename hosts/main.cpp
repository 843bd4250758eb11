#include <CLI/CLI.hpp>

#include <iostream>

#include "hosts/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"brisvane: remote software updates from an operator's console to its sites"};
  app.set_version_flag("--version", std::string("brisvane ") + BRISVANE_VERSION);
  app.require_subcommand(0, 1);
  hosts::addRegCommand(app);
  hosts::addPathCommand(app);
  hosts::addAppCommand(app);
  hosts::addSiteCommand(app);
  hosts::addConsoleCommand(app);
  hosts::addPackageCommand(app);
  app.footer(
      "Every sub-command has --help. The machine root is BRISVANE_ROOT, else\n"
      "$XDG_DATA_HOME/brisvane, else ~/.local/share/brisvane.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (app.get_subcommands().empty()) {
    std::cout << app.help();
  }
  return hosts::kExitOk;
}
