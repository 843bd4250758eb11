#pragma once

// The site's log: a line for every event on standard output, "site: " and the words,
// and a line for each failure on standard error, "brisvane site: " and the words.
// When the stream is no terminal (a service's journal, a file) each line begins with
// the moment it was written, in UTC to the millisecond
// ("2027-01-03T10:42:38.550Z site: ..."), so that a log read later tells when. Each
// line is written whole, so lines of the signal thread and the site's thread never
// mix. Any thread.

#include <string>

namespace hosts {

void siteLine(const std::string& words);
__attribute__((format(printf, 1, 2))) void siteSay(const char* format, ...);
__attribute__((format(printf, 1, 2))) void siteFailure(const char* format, ...);

}  // namespace hosts
