// smb_conf.h - the shares of an smb.conf file, read as Samba reads them as far as a share list
// needs it (smb.conf(5); what testparm makes of a file is the reference the tests hold us to),
// and the share that holds a path. Private to the share database: not installed, not exported;
// the stand-in's own tests and fuzz targets link its objects.
//
// The file's lines are taken apart by ini_reader.h. Above them:
//   - sections: "[NAME]" opens the section NAME. Section names are compared ignoring (ASCII)
//     letter case; a section named again goes on where it was, under its first spelling. A name
//     that is "global" or "globals" when letter case and blanks anywhere do not count
//     ("[glo bal]", "[ GLOBAL ]") is [global], which also holds the parameters before any
//     section. A new section starts with [global]'s path, comment and availability as they
//     stand at its first header;
//   - parameters: names compared with blanks anywhere and letter case not counting; the last
//     definition of a parameter wins. "path" and its synonym "directory" give the share's path,
//     "comment" its comment, "available" whether it is offered, a boolean: yes/no, true/false,
//     on/off, 1/0, letter case and blanks anywhere not counting ("Y es" is yes). Other
//     parameters are read over unchecked (Samba would also refuse, say, a bad boolean of
//     "browseable"; a share list does not depend on them);
//   - "copy = SHARE" takes the values of an earlier section as they stand (its being unavailable
//     included) for the parameters not set in the section itself; a later copy may replace them;
//   - "include = FILE" reads FILE at that point, in the section being read (one that is missing
//     or no regular file is passed over); "include = registry", which needs Samba's registry,
//     reads nothing. FILE's substitutions are made as Samba makes them with no client connected
//     (as testparm does): %m, %U, %M and %D (the client's name, user, host and domain) are
//     empty, %I and %i "0.0.0.0", %a and %R "UNKNOWN", each where it stands (Samba, having made
//     one empty, passes over the byte after it: of "%m%U" it leaves "%U"). The others stay as
//     written, where we differ from Samba on purpose: %L, %N and %h (the server's names) and %T
//     and %d (the time, the process) would make the share list change with the machine and from
//     one lookup to the next, and no share file of the appliance names its includes so;
//   - "config backend = registry" in [global] makes Samba take every share from its registry
//     and none from the file: the file then has no shares here (the registry is not read); a
//     later "config backend = file" undoes it, and any other value is refused. In a share's
//     section, where it is no parameter of a share, it is passed over;
//   - a section is closed at the next header and at the end: one closed without a path is
//     unavailable from then on, naming it again and giving it a path does not bring it back;
//     but [homes] (spelled as [global] may be), whose path is each user's;
//   - Samba refuses, besides what the line reader refuses, a value of "available" that is no
//     boolean, a copy of a section not defined before it, of itself, or into or out of
//     [global], "include = registry" outside [global], and an include past Samba's depth of 100
//     files (the main file is depth 0; the depth is checked before the file is looked for).
//     Such a file is answered as an unreadable one.
// Bounded work, where we differ from Samba on purpose: one reading reads at most 16 MiB and at
// most 4096 files, the main file and every include counted each time it is read, and its share
// list holds at most 16 MiB of names, paths and comments (a copy, [global]'s path or %S can
// hand one text to many shares); a reading that would go past any of these is answered as an
// unreadable file. Sections are found by name in an ordered map, so that no choice of names
// makes a reading slow: its work is at most the bytes read times the logarithm of the sections.
// A section that is no share costs no more than its name to tell, whatever path it inherits or
// copies: a path's form (its substitutions and its length once they are made) is found once,
// when it is read, and a share's path is made only for a share, whose bytes its list pays.
// Its memory is each open file's text (at most the bytes read in all), the texts it keeps (names
// and values: each file's kept in a store made once, of that file's size, so at most the bytes
// read; a copy shares its source's, and a value defined again in a row takes its last one's
// place), then the share list it hands back, and kBytesPerSection for
// each section the file names; a section named again costs nothing more: in all at most twice
// the bytes read and kBytesPerSection a section.
//
// The shares are the sections but [global], [homes] (per user; letter case does not count) and
// [printers] (printers; spelled as [global] may be) that are available and have a path, taken as
// smbd takes it: one pair of double quotes around it removed, %S replaced by the share's name; a
// path with any other substitution (%U, %m, %H, ...) changes with the connection and gives no
// share, nor does one that is not absolute after that, nor one of PATH_MAX (4096) bytes or more
// after it, since no folder has such a path (the kernel refuses it). A share whose name or path is not UTF-8
// is left out, since no reply could name it. Nothing here writes the file.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace sharedb {

// What a reading costs at most for each section the file names, beyond the texts it keeps: its
// place in the map and the list of sections, and its share's place in the share list.
constexpr size_t kBytesPerSection = 48 * sizeof(void *);

struct ShareDef {
    std::string name;
    std::string comment;
    std::string path;
};

// The shares defined in text (len bytes), in the order of their first header, into *shares;
// false, *shares untouched, for a file Samba refuses or past the bounds. Files that text
// includes are read.
bool ParseSmbConf(const char *text, size_t len, std::vector<ShareDef> *shares);

// The same from the file at path: 0, or -1 when it is missing, unreadable, not a regular file
// (never waited on), refused or past the bounds.
int LoadSmbConf(const char *path, std::vector<ShareDef> *shares);

// The lexically normal form of an absolute path: repeated slashes, "." and trailing slashes
// dropped, ".." taking away the component before it (never above "/"). The empty string for an
// empty or relative one.
std::string NormalisePath(const std::string &path);

// The share that holds text: the one whose path, in its normal form, is text's normal form or
// contains it on whole path components (/srv/music holds /srv/music and /srv/music/a, not
// /srv/musicbox, nor /srv/music/../private). The longest matching share path wins; of two equal
// ones, the first. Null when none does, and for an empty or relative text.
const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text);

// FindShareByPath over the shares of the file at path, into *share: 0 when found, 1 when none
// is, -1 as LoadSmbConf.
int FindShareInFile(const char *path, const std::string &text, ShareDef *share);

}  // namespace sharedb
