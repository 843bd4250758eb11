#pragma once

// Everything a host needs: every exported class of the library, the names and
// numbers it shares, and the platform classes they are built on.

#include "common/Configuration.h"
#include "common/Resource.h"
#include "common/ResultCodes.h"
#include "dir/DirManager.h"
#include "module/Module.h"
#include "package/PackageManager.h"
#include "package/PackageProfile.h"
#include "parse/Parse.h"
#include "signing/PackageKey.h"
#include "signing/PackageSigner.h"
#include "signing/TrustedKeys.h"
#include "thread/KThread.h"
#include "thread/OSV.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkController.h"
#include "transport/NetworkPacket.h"
#include "update/ConsoleAllowList.h"
#include "update/UpdateMessages.h"
#include "update/UpdatePackets.h"
#include "update/UpdateTransacation.h"
