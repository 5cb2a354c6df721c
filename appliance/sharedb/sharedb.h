// sharedb.h - stand-in for the appliance's share database, over a Samba share definition file.
//
// Shares are read from SHAREDB_SMB_CONF as Samba reads smb.conf, as far as a share list needs it
// (smb.conf(5); what testparm makes of a file is the reference the tests hold us to):
//   - logical lines: a line ending in a backslash (blanks may follow it) goes on on the next
//     one, the backslash and those blanks dropped and nothing else, anywhere in the line: inside
//     a section name, a parameter name or a value, and after a section header's ']' (which then
//     swallows the next line); a backslash as the file's last byte stays. A line's leading blanks
//     are dropped, not those of a line it goes on on. Lines whose first non-blank character is
//     '#' or ';' are comments, ending at their line's end even when it ends in a backslash. A NUL
//     byte ends a line's text: what follows it on that line is passed over;
//   - blanks are the white space but the line feed (space, tab, CR, VT, FF). In section names and
//     values a run of blanks is its first blank ("[a  b]" is "a b", "/a\t b" is "/a\tb");
//   - "[NAME]" starts a section; what follows the first ']' is ignored; NAME's blanks at its ends
//     are kept ("[ Music ]" is " Music "). Section names are compared ignoring (ASCII) letter
//     case; a section named again goes on where it was, under its first spelling. A name that is
//     "global" or "globals" when letter case and blanks anywhere do not count ("[glo bal]",
//     "[ GLOBAL ]") is [global], which also holds the parameters before any section;
//   - "name = value": blanks anywhere in the name and letter case do not count; the value's
//     blanks at its ends are dropped; a line without '=' is passed over; the last definition of a
//     parameter wins;
//   - "path" and its synonym "directory" give the share's path; a share without one takes
//     [global]'s as it stood at the share's first header; "comment" its comment; "available"
//     whether it is offered, a boolean: yes/no, true/false, on/off, 1/0, letter case and blanks
//     anywhere not counting ("Y es" is yes); "copy = SHARE" takes the values of an earlier
//     section as they stand (its being unavailable included) for the parameters not set in the
//     section itself, and a later copy may replace them; "include = FILE" reads FILE at that
//     point (one that is missing or no regular file is passed over), and "include = registry",
//     which needs Samba's registry, reads nothing. A section left without a path is unavailable from then on, but [homes]
//     (spelled as [global] may be);
//   - Samba refuses a file with a '[' not closed on its logical line (a NUL before the ']'
//     included), an empty section name, a parameter without a name ("= x"), a value of
//     "available" that is no boolean, a copy of a section not defined before it or of itself,
//     "include = registry" outside [global], or an include past Samba's depth of 100 files (the
//     main file is depth 0; the depth is checked before the file is looked for); such a file is
//     answered as an unreadable one. Other parameters are read over unchecked (Samba would also
//     refuse, say, a bad boolean of "browseable"; a share list does not depend on them).
// Bounded work, where we differ from Samba on purpose: one reading reads at most 16 MiB and at
// most 4096 files, the main file and every include counted each time it is read; a reading that
// would go past either is answered as an unreadable file. A reading's work is linear in the bytes
// it reads (names are sorted by their hashes, once), and its memory is the text it keeps (at most
// the bytes read; a lookup keeps the names and only the paths that may hold its text) and at
// most 56 bytes a section, besides a buffer of 64 KiB or the longest line per open file (the
// include depth). A share file as the appliance writes it costs a lookup less than its size.
// The shares are the sections but [global], [homes] (per user; letter case does not count) and
// [printers] (printers; spelled as [global] may be), that are available and have a path, taken as
// smbd takes it: one pair of double quotes around it removed, %S replaced by the share's name; a
// path with any other substitution (%U, %m, %H, ...) changes with the connection and gives no
// share, nor does one that is not absolute after that. A share whose name or path is not UTF-8
// is left out, since no reply could name it. Nothing here writes the file.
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
// file (never waited on), refused or past the bounds of a reading (above), or for null
// arguments. *share is left as it was unless the result is 0.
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

// The share for text in the file at path, by the rules above, into *share, keeping no share list:
// 0 when found, 1 when none is, -1 as LoadSmbConf.
int FindShareInFile(const char *path, const std::string &text, ShareDef *share);

// The lexically normal form of an absolute path; the empty string for an empty or relative one.
std::string NormalisePath(const std::string &path);

// The share for text by the rules above, or null.
const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text);

}  // namespace sharedb
