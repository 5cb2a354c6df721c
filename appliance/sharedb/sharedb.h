// sharedb.h - stand-in for the appliance's share database, over a Samba share definition file.
//
// Shares are read from SHAREDB_SMB_CONF as Samba reads smb.conf, as far as a share list needs it
// (smb.conf(5); what testparm makes of a file is the reference the tests hold us to):
//   - lines whose first non-blank character is '#' or ';' are comments, ending at the line's end
//     even when it ends in a backslash; any other line ending in a backslash (blanks may follow
//     it) goes on on the next line, a section header included;
//   - "[NAME]" starts a section; what follows the ']' is ignored. In NAME and in values a space
//     is kept only where the text so far does not end in white space and swallows the spaces and
//     tabs after it; tabs are kept ("[ Music ]" is " Music ", "[a  b]" is "a b"). Section names
//     are compared ignoring case; a section named again goes on where it was, under its first
//     spelling; "[global]" and "[globals]" are one section, which also holds the parameters
//     before any section;
//   - "name = value": white space anywhere in the name and letter case do not count; the value
//     starts at its first non-blank character, its trailing blanks are dropped and a NUL byte
//     ends it; a line without '=' is passed over; the last definition of a parameter wins;
//   - "path" and its synonym "directory" give the share's path; a share without one takes
//     [global]'s; "comment" its comment; "available" (yes/no, true/false, 1/0, on/off) whether
//     it is offered; "copy = SHARE" takes the parameters set in an earlier section; "include =
//     FILE" reads FILE at that point (a missing one is passed over; 16 levels at most), and
//     "include = registry", which needs Samba's registry, reads nothing;
//   - Samba refuses a file with a '[' not closed on its line, an empty section name, a line "=",
//     a value of "available" that is no boolean, a copy of a section not defined before it or of
//     itself, or "include = registry" outside [global]; such a file is answered as an unreadable
//     one. Other parameters are read over unchecked (Samba would also refuse, say, a bad boolean
//     of "browseable"; a share list does not depend on them).
// The shares are the sections but [global], [homes] (per user) and [printers] (printers), that
// are available and have a path, taken as smbd takes it: one pair of double quotes around it
// removed, %S replaced by the share's name; a path with any other substitution (%U, %m, %H, ...)
// changes with the connection and gives no share, nor does one that is not absolute after
// that. A share whose name or path is not UTF-8 is left out, since no reply could name it.
// Nothing here writes the file. Reading is linear in the size of the file.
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
// file (never waited on), larger than 16 MiB or refused (above), or for null arguments. *share is left as it was unless the result is 0.
int QIVOShareGetByAttrStr(const char *text, int attr, QIVOShareInfo **share);

// Releases a record of QIVOShareGetByAttrStr; the null pointer is accepted and does nothing.
void QIVOShareFree(QIVOShareInfo *share);

namespace sharedb {

struct ShareDef {
    std::string name;
    std::string comment;
    std::string path;
};

// The shares defined in text (len bytes), in the order of their first section, into *shares;
// false, *shares untouched, for a file Samba refuses. Files that text includes are read.
bool ParseSmbConf(const char *text, size_t len, std::vector<ShareDef> *shares);

// The same from the file at path: 0, or -1 when it cannot be read or is refused.
int LoadSmbConf(const char *path, std::vector<ShareDef> *shares);

// The lexically normal form of an absolute path; the empty string for an empty or relative one.
std::string NormalisePath(const std::string &path);

// The share for text by the rules above, or null.
const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text);

}  // namespace sharedb
