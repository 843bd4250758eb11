#include "hosts/Commands.h"

namespace hosts {

// FIXME: the reg sub-command arrives with its subsystem.
void addRegCommand(CLI::App&) {}

}  // namespace hosts
