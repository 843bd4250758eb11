#include "hosts/Commands.h"

namespace hosts {

// FIXME: the site sub-command arrives with its subsystem.
void addSiteCommand(CLI::App&) {}

}  // namespace hosts
