#include "hosts/Commands.h"

namespace hosts {

// FIXME: the app sub-command arrives with its subsystem.
void addAppCommand(CLI::App&) {}

}  // namespace hosts
