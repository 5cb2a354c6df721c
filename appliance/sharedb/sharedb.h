// sharedb.h - stand-in for the appliance's share database, over a Samba share definition file.
//
// Shares are read from SHAREDB_SMB_CONF, in smb.conf's format as far as a share list needs it:
//   - a section "[NAME]" starts a share; [global], [homes] and [printers] are not shares;
//     section and parameter names are case-insensitive, and blanks inside parameter names do
//     not count ("Path", "pa th" and "path" are one parameter);
//   - "name = value", blanks around both trimmed; a share's "path" is its path, its "comment" its
//     comment; the last definition of a parameter wins, also across two sections of one name;
//   - a line whose first non-blank character is '#' or ';' is a comment; a line ending in a
//     backslash continues on the next line;
//   - a section without a path, or whose path is not absolute, is no share.
// Nothing here writes the file.
//
// Lookup by path (attribute 1): the share found is the one whose path is the given text or
// contains it on whole path components: /srv/music holds /srv/music and /srv/music/a, not
// /srv/musicbox. Both are compared in their lexically normal form: repeated slashes, "." and
// trailing slashes dropped, ".." taking away the component before it (never above "/"), so that
// /srv/music/../private is not inside /srv/music. The longest matching share path wins; of two
// equal ones, the first in the file. An empty or relative text finds no share.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#ifndef SHAREDB_SMB_CONF
#define SHAREDB_SMB_CONF "/etc/samba/smb.conf"
#endif

// A share record: the share's name, its comment (maybe empty) and its path as configured.
struct QIVOShareInfo {
    char *name;
    char *comment;
    char *path;
};

enum { QIVO_SHARE_ATTR_PATH = 1 };

// Finds the share for text by attribute attr (only QIVO_SHARE_ATTR_PATH finds anything) and sets
// *share to a new record, to be released with QIVOShareFree. Returns 0 when found; 1 when no
// share matches or attr is another value; -1 when the file is missing, unreadable, not a regular
// file (never waited on) or larger than 16 MiB, or for null arguments. *share is left as it was unless the result is 0.
int QIVOShareGetByAttrStr(const char *text, int attr, QIVOShareInfo **share);

// Releases a record of QIVOShareGetByAttrStr; the null pointer is accepted and does nothing.
void QIVOShareFree(QIVOShareInfo *share);

namespace sharedb {

struct ShareDef {
    std::string name;
    std::string comment;
    std::string path;
};

// The shares defined in text (len bytes), in the order of their first section.
std::vector<ShareDef> ParseSmbConf(const char *text, size_t len);

// The lexically normal form of an absolute path; the empty string for an empty or relative one.
std::string NormalisePath(const std::string &path);

// The share for text by the rules above, or null.
const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text);

}  // namespace sharedb
