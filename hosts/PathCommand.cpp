// brisvane path: converts between the Windows paths of this machine and host paths,
// for setup scripts that get one and need the other.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "hosts/Commands.h"
#include "platform/fs/PathMapping.h"

namespace hosts {

void addPathCommand(CLI::App& app) {
  struct Arguments {
    std::string path;
    bool windows = false;
  };
  auto args = std::make_shared<Arguments>();
  CLI::App* command =
      app.add_subcommand("path", "print the host path of a Windows path of this machine, or the reverse");
  command->add_option("PATH", args->path, "a Windows path (C:\\TmpDown\\setup.exe), or a host path with --windows")
      ->required();
  command->add_flag("-w,--windows", args->windows, "PATH is a host path: print its Windows path");
  command->footer(
      "X:\\a\\b is <root>/drives/x/a/b, where <root> is this process's machine root; a relative\n"
      "path is taken from the current directory. Names match existing ones without regard to case.\n" +
      exitStatusHelp(kUsedByOther));
  command->callback([args] {
    std::cout << (args->windows ? platform::toWindowsPath(args->path) : platform::toHostPath(args->path)) << '\n';
  });
}

}  // namespace hosts
