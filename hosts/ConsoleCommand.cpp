#include "hosts/Commands.h"

namespace hosts {

// FIXME: the console sub-command arrives with its subsystem.
void addConsoleCommand(CLI::App&) {}

}  // namespace hosts
