#pragma once

// Everything a host needs: every exported class of the library and the platform
// classes they are built on.

#include "module/Module.h"
#include "module/Resource.h"
#include "thread/KThread.h"
#include "thread/OSV.h"
