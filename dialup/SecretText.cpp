/*
 * Clears secrets from memory with explicit_bzero, which the compiler may not drop as a dead store.
 */
#include "dialup/SecretText.h"

#include <string.h>

void WipeBytes(void* bytes, std::size_t size) { ::explicit_bzero(bytes, size); }

void WipeText(CString& text) {
  const int length = text.GetLength();
  if (length > 0) {
    char* buffer = text.GetBuffer(length);
    WipeBytes(buffer, static_cast<std::size_t>(length));
    // Length 0 leaves an empty string.
    text.ReleaseBuffer(0);
  }
}
