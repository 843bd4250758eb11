/*
 * Throws the exceptions by value, each from a newly built object.
 */
#include "platform/window/Exception.h"

void AfxThrowResourceException() { throw CResourceException(); }

void AfxThrowMemoryException() { throw CMemoryException(); }
