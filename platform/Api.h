#pragma once

// The one export macro. Everything is hidden by default; a class or function
// marked BRISVANE_API is part of libbrisvane.so's interface.
#define BRISVANE_API __attribute__((visibility("default")))
