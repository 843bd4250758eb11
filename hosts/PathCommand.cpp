#include "hosts/Commands.h"

namespace hosts {

// FIXME: the path sub-command arrives with its subsystem.
void addPathCommand(CLI::App&) {}

}  // namespace hosts
