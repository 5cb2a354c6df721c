// access.cpp - reading the access file.
#include "access.h"

#include <stdio.h>
#include <string.h>

#include "regular_file.h"

namespace webcgi {
namespace {

// ASCII ranges are spelled out rather than taken from isalnum, so the locale can't widen the set.
// ':' and '#' are not in it, so a name always ends at the separator and a comment line yields
// none.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '@' || c == '-';
}

// The level granted by one line to user, or -1.
int LineLevel(const char *line, size_t len, const std::string &user)
{
    // For "ann:3" (5 bytes) name_len stops at 3, on the ':', which leaves 5 - 3 - 1 = 1 digit.
    size_t name_len = 0;
    while (name_len < len && IsNameChar(line[name_len]))
        name_len++;
    if (name_len == 0 || name_len == len || line[name_len] != ':')
        return -1;
    size_t digits = len - name_len - 1;
    // Three digits cap the level at 999, so the sum below can't overflow an int.
    if (digits == 0 || digits > 3)
        return -1;
    int level = 0;
    for (size_t i = name_len + 1; i < len; i++) {
        // A carriage return also fails here, so "ann:3\r" grants nothing.
        if (line[i] < '0' || line[i] > '9')
            return -1;
        level = level * 10 + (line[i] - '0');
    }
    if (user.size() != name_len || user.compare(0, name_len, line, name_len) != 0)
        return -1;
    return level;
}

}  // namespace

// A malformed line gives -1 just as another user's line does, so the scan goes on: with "ann:x"
// followed by "ann:2", ann gets 2. Level 0 is a grant and ends the search.
int AccessLevelIn(const char *text, size_t len, const std::string &user)
{
    const char *end = text + len;
    for (const char *line = text; line < end;) {
        const char *nl =
            static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *line_end = nl ? nl : end;
        size_t line_len = static_cast<size_t>(line_end - line);
        if (line_len > 0 && line[0] != '#') {
            int level = LineLevel(line, line_len, user);
            if (level >= 0)
                return level;
        }
        line = line_end + 1;
    }
    return -1;
}

int AccessLevelOf(const char *path, const std::string &user)
{
    FILE *file = appliance::OpenRegularFile(path);
    if (file == nullptr)
        return -1;
    static const size_t kMaxFile = 1024 * 1024;
    std::string text;
    char chunk[4096];
    size_t got;
    // The size is tested before each read, so text can pass the limit by at most one chunk; that
    // excess is how an oversized file is recognised below.
    while (text.size() <= kMaxFile && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    // The error flag must be read before fclose. A file that was only partly read grants nothing,
    // even if the user's line was already in text.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || text.size() > kMaxFile)
        return -1;
    return AccessLevelIn(text.data(), text.size(), user);
}

}  // namespace webcgi
