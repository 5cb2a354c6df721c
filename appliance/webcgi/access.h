// access.h - the web layer's access file: who may use the endpoints, and how far.
// Private to the web layer: not installed, not exported.
//
// One user a line, "NAME:LEVEL": NAME of letters, digits and . _ @ -, LEVEL a decimal number of
// at most three digits (3 is an administrator). Blank lines and lines starting with '#' are
// skipped. A malformed line grants nothing; when a name stands on two lines the first counts.
// No file, an unreadable one, one that is not a regular file (a FIFO, a device: never waited on)
// or one above 1 MiB grants nothing to anybody.
#pragma once

#include <stddef.h>

#include <string>

#ifndef WEBCGI_ACCESS_FILE
#define WEBCGI_ACCESS_FILE "/etc/webcgi/access"
#endif

namespace webcgi {

// The level of user in the access text, or -1 when the text grants the user nothing.
int AccessLevelIn(const char *text, size_t len, const std::string &user);

// The level of user in the access file at path, or -1.
int AccessLevelOf(const char *path, const std::string &user);

}  // namespace webcgi
