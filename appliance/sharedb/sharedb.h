// sharedb.h - stand-in for the appliance's share database: the shared folder that a path lies
// in, as the appliance's share definition file, /etc/samba/smb.conf, defines its shares.
//
// A share's path holds a path when it is that path or contains it on whole path components,
// both compared in their lexically normal form (repeated slashes, "." and trailing slashes
// dropped, ".." taking away the component before it, never above "/"): /srv/music holds
// /srv/music and /srv/music/a, not /srv/musicbox, nor /srv/music/../private. The longest
// matching share path wins; of two equal ones, the first in the file. An empty or relative text
// finds no share. Nothing here writes the file.
#pragma once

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
// file (never waited on), one Samba refuses or past the bounds of a reading, or for null
// arguments. *share is left as it was unless the result is 0.
int QIVOShareGetByAttrStr(const char *text, int attr, QIVOShareInfo **share);

// Releases a record of QIVOShareGetByAttrStr; the null pointer is accepted and does nothing.
void QIVOShareFree(QIVOShareInfo *share);
