#pragma once

// A phonebook entry's properties as named values of its section, every field of
// RASENTRYA but the size: numbers in decimal, addresses dotted, the GUID in hex.

#include "platform/ras/Ras.h"
#include "platform/ras/SectionFile.h"

namespace platform::ras {

void writeEntryFields(const RASENTRYA& entry, Section& section);
// Fields missing or unreadable stay zero; texts too long for their field are cut.
void readEntryFields(const Section& section, RASENTRYA& entry);

}  // namespace platform::ras
