#pragma once

// Everything a host needs: every exported class of the library and the platform
// classes they are built on.

#include "dir/DirManager.h"
#include "module/Module.h"
#include "module/Resource.h"
#include "package/PackageManager.h"
#include "package/PackageProfile.h"
#include "parse/Parse.h"
#include "thread/KThread.h"
#include "thread/OSV.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkController.h"
#include "transport/NetworkPacket.h"
#include "transport/ResultCodes.h"
#include "update/UpdateMessages.h"
#include "update/UpdateTransacation.h"
