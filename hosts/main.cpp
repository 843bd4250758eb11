#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "hosts/Commands.h"

namespace {

// The deepest sub-command that was given, as the operator typed it: "brisvane console push".
std::string commandName(const CLI::App& app) {
  std::string name = app.get_name();
  const CLI::App* at = &app;
  for (;;) {
    const auto given = at->get_subcommands();
    if (given.empty()) {
      return name;
    }
    at = given.front();
    name += " " + at->get_name();
  }
}

// A usage error is one line on standard error, saying what is wrong and where help
// is, and status 2; the help itself would bury the one line that matters.
int usageError(const CLI::App& app, const CLI::Error& error) {
  const std::string command = commandName(app);
  std::cerr << command << ": " << error.what() << "; try '" << command << " --help'\n";
  return hosts::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"brisvane: remote software updates from an operator's console to its sites"};
  app.name("brisvane");
  app.set_version_flag("--version", std::string("brisvane ") + BRISVANE_VERSION);
  app.require_subcommand(0, 1);
  hosts::addRegCommand(app);
  hosts::addPathCommand(app);
  hosts::addAppCommand(app);
  hosts::addSiteCommand(app);
  hosts::addConsoleCommand(app);
  hosts::addListenCommand(app);
  hosts::addRasCommand(app);
  hosts::addPackageCommand(app);
  app.footer(
      "Every sub-command has --help. The machine root is BRISVANE_ROOT, else\n"
      "$XDG_DATA_HOME/brisvane, else ~/.local/share/brisvane.\n" +
      hosts::exitStatusHelp(hosts::kUsedByOther));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::RuntimeError& e) {
    // A command that ran and ended with a status; it has said why itself.
    return e.get_exit_code();
  } catch (const CLI::Error& e) {
    return usageError(app, e);
  }
  if (app.get_subcommands().empty()) {
    // No command: the help, as the error it is, so that a script sees it failed.
    std::cerr << app.help();
    return hosts::kExitUsage;
  }
  return hosts::kExitOk;
}
