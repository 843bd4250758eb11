#pragma once

// Overwrites a text that held a secret before it is changed or goes, so that the
// bytes do not linger in freed memory.

#include <cstddef>

#include "platform/text/String.h"

void WipeText(CString& text);
void WipeBytes(void* bytes, std::size_t size);
