// sharedb.cpp - shares from smb.conf, and the lookup of the share that holds a path.
//
// A file is read in layers: its bytes into logical lines, under one budget for every file of a
// reading (smb_lines.h: ReadBudget, PhysicalLines, NextLogicalLine); here, each logical line as
// a header or a parameter (ReadHeader, ReadParameter), include and copy among the parameters
// (ReadInclude, ReadCopy); the sections they build, a few offsets each into one store of text
// (smb_sections.h: Sections, settled once the reading ends). The shares are taken from the
// sections at the end (ShareOf). A lookup keeps only the paths that may hold its text (KeepPath).
#include "sharedb.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "regular_file.h"
#include "smb_lines.h"
#include "smb_sections.h"
#include "utf8.h"

namespace sharedb {
namespace {

// The bytes, words and lines of the file (smb_lines.h).
using namespace smbconf;

// ---- Headers and parameters ---------------------------------------------------------------

// Samba's include depth: a file included at a deeper level makes the whole reading fail.
constexpr int kMaxIncludeDepth = 100;

// The parameters a share list needs; every other one is read over without keeping its value.
enum class ParameterKind { Path, Comment, Available, Copy, Include, Other, None, Unnamed };

// The kind of the parameter whose line is line and the value after its '=' into *value:
// blanks anywhere in the name and letter case not counting. Other, without looking further, for
// a name that starts as none of those a share list needs (it cannot be empty either); None for a
// line without '=' (passed over) and Unnamed for one whose name is empty (refused).
ParameterKind KindOf(Span line, Span *value)
{
    const char *p = line.at, *end = line.end();
    while (p < end && IsBlank(*p))
        p++;  // a line that goes on from a backslash may start with blanks
    if (p < end) {
        switch (LowerAscii(*p)) {
        case 'p':
            // "path =", as most share files spell it, without gathering the name
            if (end - p > 4 && (p[1] | 0x20) == 'a' && (p[2] | 0x20) == 't' &&
                (p[3] | 0x20) == 'h') {
                const char *q = p + 4;
                while (q < end && IsBlank(*q))
                    q++;
                if (q < end && *q == '=') {
                    *value = Span{q + 1, static_cast<size_t>(end - q - 1)};
                    return ParameterKind::Path;
                }
            }
            break;
        case 'd':
        case 'c':
        case 'a':
        case 'i': break;
        default: return *p == '=' ? ParameterKind::Unnamed : ParameterKind::Other;
        }
    }
    char key[10];  // one more than the longest known name
    size_t len = 0;
    for (; p < end && *p != '='; p++) {
        if (!IsBlank(*p) && len < sizeof key)
            key[len++] = LowerAscii(*p);
    }
    if (p == end)
        return ParameterKind::None;
    if (len == 0)
        return ParameterKind::Unnamed;
    *value = Span{p + 1, static_cast<size_t>(end - p - 1)};
    struct Known {
        const char *name;
        size_t len;
        ParameterKind kind;
    };
    static const Known kKnown[] = {
        {"path", 4, ParameterKind::Path},       {"directory", 9, ParameterKind::Path},
        {"comment", 7, ParameterKind::Comment}, {"available", 9, ParameterKind::Available},
        {"copy", 4, ParameterKind::Copy},       {"include", 7, ParameterKind::Include},
    };
    for (const Known &known : kKnown) {
        if (known.len == len && memcmp(known.name, key, len) == 0)
            return known.kind;
    }
    return ParameterKind::Other;
}

// ---- Paths -------------------------------------------------------------------------------

// Whether path is already in its lexically normal form, as most configured paths are: absolute,
// and no component empty, "." or "..", the root's excepted; its slashes looked at from from on
// (the caller knows the bytes before from - 3 to be those of a normal path).
[[gnu::always_inline]] inline bool IsNormalFrom(Span path, size_t from)
{
    if (path.len == 0 || path.at[0] != '/')
        return false;
    if (path.len == 1)
        return true;
    const char *end = path.end();
    if (end[-1] == '/')
        return false;
    for (const char *p = path.at + from; (p = FindByteNear(p, end, '/')) < end; p++) {
        // p is not the last byte: the path does not end in a slash
        size_t rest = static_cast<size_t>(end - p - 1);
        if (p[1] == '/')
            return false;
        if (p[1] == '.' &&
            (rest == 1 || p[2] == '/' || (p[2] == '.' && (rest == 2 || p[3] == '/'))))
            return false;
    }
    return true;
}

// Whether the normal path root holds the normal target.
bool Holds(Span root, const std::string &target)
{
    if (root.len == 1)
        return true;  // "/" holds every absolute path
    return target.size() >= root.len && (target.size() == root.len || target[root.len] == '/') &&
           memcmp(target.data(), root.at, root.len) == 0;
}

// How many bytes a and b have in common from their starts.
[[gnu::always_inline]] inline size_t CommonLength(Span a, const std::string &b)
{
    size_t common = 0, limit = std::min(a.len, b.size());
    for (uint32_t x, y; common + 4 <= limit; common += 4) {
        memcpy(&x, a.at + common, 4);
        memcpy(&y, b.data() + common, 4);
        if (x != y)
            break;
    }
    while (common < limit && a.at[common] == b[common])
        common++;
    return common;
}

// The length of the normal form of share_path, which is not normal, when it holds target, or 0.
size_t NormalHeldLength(Span share_path, const std::string &target, std::string *scratch)
{
    *scratch = NormalisePath(std::string(share_path.at, share_path.len));
    Span root{scratch->data(), scratch->size()};
    return root.len > 0 && Holds(root, target) ? root.len : 0;
}

// The length of the normal form of share_path when it holds target (normal, not empty), or 0;
// the two have common bytes in common from their starts. Those are the bytes of a normal path:
// only from three before the first that differs (the longest of "//", "/./", "/../" being four)
// can share_path be other than normal, and a normal share_path holds target only if all its
// bytes are common ones.
[[gnu::always_inline]] inline size_t HeldLength(Span share_path, size_t common,
                                                const std::string &target, std::string *scratch)
{
    if (!IsNormalFrom(share_path, common >= 3 ? common - 3 : 0))
        return NormalHeldLength(share_path, target, scratch);
    bool holds = share_path.len == 1 ||
                 (common == share_path.len && (target.size() == common || target[common] == '/'));
    return holds ? share_path.len : 0;
}

size_t HeldLength(Span share_path, const std::string &target, std::string *scratch)
{
    return HeldLength(share_path, CommonLength(share_path, target), target, scratch);
}

// ---- Readings ----------------------------------------------------------------------------

// One reading: the sections, the budget, and the text of the line being taken apart. A reading
// for a lookup is given the lookup's target: a path that cannot hold it is not kept (KeepPath).
class Reader {
public:
    explicit Reader(const std::string *target = nullptr)
        : target_(target), target_plain_(target != nullptr &&
                                         FindBelow(target->data(), target->data() + target->size(),
                                                   '&') == target->data() + target->size())
    {}
    bool ReadFile(const char *path, int depth);
    // Reads text (len bytes) as the main file, counted as a file the way one read from a path is.
    bool ReadText(const char *text, size_t len)
    {
        if (!budget_.TakeFile() || !budget_.TakeBytes(len))
            return false;
        PhysicalLines lines(text, len);
        return ReadLines(&lines, 0);
    }
    bool ReadLines(PhysicalLines *lines, int depth);
    // Closes the last section and settles the sections, once the reading has ended.
    void Finish();
    const Sections &sections() const { return sections_; }

private:
    bool ReadHeader(Span line);
    bool ReadPlainHeader(Span text);
    bool OpenSection(Span name);
    bool ReadParameter(Span line, int depth);
    bool ReadCopy(Span value);
    bool ReadInclude(Span value, int depth);
    void CloseSection();
    uint32_t KeepPath(Span value);
    bool MayHoldTarget(Span path);
    Section &Current() { return sections_[current_]; }

    Sections sections_;
    ReadBudget budget_;
    const std::string *target_;           // a lookup's normal target, or null to keep every path
    bool target_plain_;                   // whether it holds no byte below '&' (see KeepPath)
    std::string scratch_;                 // a normal form HeldLength works out
    size_t current_ = Sections::kGlobal;  // parameters before any section belong to [global]
    std::string name_;                    // the name a copy names, its room kept
};

// Reads the file at path as included at depth (0 for the main file): false where the reading
// fails. An included file that cannot be opened as a regular one is passed over, as Samba passes
// over a missing one; the main file must be there.
bool Reader::ReadFile(const char *path, int depth)
{
    struct stat st;
    int fd = appliance::OpenRegularFd(path, &st);
    if (fd < 0)
        return depth > 0;
    if (!budget_.TakeFile() || static_cast<unsigned long long>(st.st_size) > kMaxReadBytes) {
        close(fd);
        return false;
    }
    if (depth == 0)
        sections_.Reserve(static_cast<size_t>(st.st_size));
    PhysicalLines lines(fd, static_cast<size_t>(st.st_size), &budget_);
    return ReadLines(&lines, depth);
}

// Reads every logical line. False where Samba refuses the file (see ReadHeader, ReadParameter),
// or when it cannot be read to its end.
bool Reader::ReadLines(PhysicalLines *lines, int depth)
{
    std::string joined;
    Span line;
    int got;
    while ((got = NextLogicalLine(lines, &joined, &line)) > 0) {
        bool ok = got == kPlainHeader ? ReadPlainHeader(line)
                  : *line.at == '['   ? ReadHeader(line)
                                      : ReadParameter(line, depth);
        if (!ok)
            return false;
    }
    return got == 0;
}

// The section read is closed at the next header (Sections::Close): once settled; until then,
// its closing waits for its segment's settling.
void Reader::CloseSection()
{
    if (sections_.indexed())
        sections_.Close(current_);
}

void Reader::Finish()
{
    CloseSection();
    if (!sections_.indexed())
        sections_.SettleAtEnd();
}

// "[NAME]", what follows the first ']' ignored. Refused: no ']', or an empty name.
bool Reader::ReadHeader(Span line)
{
    // A name holds no blank when ']' comes before any byte below '!', as in most files.
    const char *stop = FindByteOrBelow(line.at + 1, line.end(), ']', '!');
    bool plain = stop < line.end() && *stop == ']';
    const char *close = plain ? stop : FindByte(stop, line.end(), ']');
    if (close == line.end())
        return false;
    Span text{line.at + 1, static_cast<size_t>(close - line.at - 1)};
    if (plain)
        return ReadPlainHeader(text);
    CloseSection();
    return OpenSection(sections_.FoldPending(text));
}

// A header whose name text holds no blank.
[[gnu::always_inline]] inline bool Reader::ReadPlainHeader(Span text)
{
    CloseSection();
    return OpenSection(sections_.PendPlainName(text));
}

// The section of the pending name, folded: [global], or found or made.
[[gnu::always_inline]] inline bool Reader::OpenSection(Span name)
{
    if (name.len == 0)
        return false;
    if (MayBeWord(name, "global") && (IsWord(name, "global") || IsWord(name, "globals"))) {
        sections_.DropPending();
        current_ = Sections::kGlobal;
        return true;
    }
    current_ = sections_.OpenPending();
    return true;
}

// "name = value". Refused: an empty name, a value of "available" that is no boolean, and what
// ReadCopy and ReadInclude refuse. A line without '=' is passed over.
bool Reader::ReadParameter(Span line, int depth)
{
    Span value{nullptr, 0};
    ParameterKind kind = KindOf(line, &value);
    Section &section = Current();
    switch (kind) {
    case ParameterKind::Path:
        section.path = KeepPath(value);
        section.own_path = true;
        return true;
    case ParameterKind::Comment:
        section.comment = sections_.KeepValue(value);
        section.own_comment = true;
        return true;
    case ParameterKind::Available:
        if (IsWord(value, "yes") || IsWord(value, "true") || IsWord(value, "on") ||
            IsWord(value, "1"))
            section.available = true;
        else if (IsWord(value, "no") || IsWord(value, "false") || IsWord(value, "off") ||
                 IsWord(value, "0"))
            section.available = false;
        else
            return false;
        section.own_available = true;
        return true;
    case ParameterKind::Copy: return ReadCopy(value);
    case ParameterKind::Include: return ReadInclude(value, depth);
    case ParameterKind::Other:
    case ParameterKind::None: return true;
    case ParameterKind::Unnamed: return false;
    }
    return true;
}

// The offset in the store of the path value. A lookup keeps, in place of a path that holds no
// substitution and does not hold its target, Sections::kNoShare, which is no share either; so
// that a lookup judges each path once, as it reads it, and keeps few of them.
uint32_t Reader::KeepPath(Span value)
{
    if (target_ != nullptr) {
        // Most paths hold no blank, quote or '%' (all below '&'): they are judged as they stand.
        // Where the target holds none either, the bytes a path shares with it hold none.
        Span path = Trimmed(value);
        size_t common = CommonLength(path, *target_);
        const char *unseen = target_plain_ ? path.at + common : path.at;
        if (path.len > 0 && FindBelow(unseen, path.end(), '&') == path.end() &&
            (path.at[0] != '/' || HeldLength(path, common, *target_, &scratch_) == 0))
            return Sections::kNoShare;
    }
    uint32_t at = sections_.KeepValue(value);
    if (target_ == nullptr || MayHoldTarget(Span{sections_.Text(at), sections_.TextLength(at)}))
        return at;
    sections_.Drop(at);
    return Sections::kNoShare;
}

// Whether a section of the path path may be the share that holds the target: it has none (and is
// closed as a section without one), its share's path depends on its name (a substitution), or
// the path, taken as ShareOf takes it, holds the target.
bool Reader::MayHoldTarget(Span path)
{
    if (path.len == 0)
        return true;
    if (path.len >= 2 && path.at[0] == '"' && path.at[path.len - 1] == '"')
        path = Span{path.at + 1, path.len - 2};
    if (FindByte(path.at, path.end(), '%') != path.end())
        return true;
    return path.len > 0 && path.at[0] == '/' && HeldLength(path, *target_, &scratch_) > 0;
}

// "copy = SHARE": SHARE's values as they stand (its own, those it took from [global], and its
// being made unavailable), for every parameter this section has not set itself; they stay
// copied, not set, so a later copy replaces them. Refused: SHARE not defined before, this
// section itself, or a copy into or out of [global]. A copy finds sections by name: the
// sections read so far are settled first.
bool Reader::ReadCopy(Span value)
{
    if (!sections_.indexed())
        current_ = sections_.Settle(current_);
    name_.clear();
    AppendFolded(value, true, &name_);
    size_t found = sections_.Find(Span{name_.data(), name_.size()});
    if (current_ == Sections::kGlobal || found == Sections::kNone || found == current_)
        return false;
    const Section source = sections_[found];
    Section &target = Current();
    if (!target.own_path)
        target.path = source.path;
    if (!target.own_comment)
        target.comment = source.comment;
    if (!target.own_available)
        target.available = source.available;
    return true;
}

// "include = FILE": FILE read at this point, one level deeper. Refused: past Samba's include
// depth (checked first, as Samba does), "registry" outside [global], and a file that makes the
// reading fail. "registry" in [global] needs Samba's registry and reads nothing.
bool Reader::ReadInclude(Span value, int depth)
{
    if (depth >= kMaxIncludeDepth)
        return false;
    std::string path;
    AppendFolded(value, true, &path);
    if (SameName(path.data(), path.size(), "registry", 8))
        return current_ == Sections::kGlobal;
    return ReadFile(path.c_str(), depth + 1);
}

// ---- Shares -------------------------------------------------------------------------------

// Whether path holds a substitution that changes with the connection (%U, %m, ...): only %S,
// the share's own name, is the same for everyone.
bool HasConnectionSubstitution(const char *path, size_t len)
{
    for (const char *p = path, *end = path + len; (p = FindByte(p, end, '%')) < end; p++) {
        if (p + 1 < end && p[1] != 'S')
            return true;
    }
    return false;
}

// A share as the sections hold it: its name, its path as smbd takes it (in the store, or in a
// buffer of the caller's where %S was replaced), and its comment.
struct ShareView {
    Span name;
    Span path;
    const char *comment;

    ShareDef Def() const
    {
        return ShareDef{std::string(name.at, name.len), comment, std::string(path.at, path.len)};
    }
};

// The share of section i (one pair of quotes off its path, %S the share's name, in *substituted
// where there is one) into *share; false for a section that is no share (see the header). The
// names and paths are not yet checked to be UTF-8.
bool ShareOf(const Sections &sections, size_t i, std::string *substituted, ShareView *share)
{
    const Section &section = sections[i];
    if (!section.available)
        return false;
    // Only these first bytes may give an absolute path; most sections of a lookup part here.
    char first = *sections.Text(section.path);
    if (first != '/' && first != '"' && first != '%')
        return false;
    Span name{sections.Text(section.name), strlen(sections.Text(section.name))};
    if (MayBeWord(name, "homes") && SameName(name.at, name.len, "homes", 5))
        return false;
    if (MayBeWord(name, "printers") && IsWord(name, "printers"))
        return false;
    Span path{sections.Text(section.path), strlen(sections.Text(section.path))};
    if (path.len >= 2 && path.at[0] == '"' && path.at[path.len - 1] == '"')
        path = Span{path.at + 1, path.len - 2};
    if (FindByte(path.at, path.end(), '%') != path.end()) {
        if (HasConnectionSubstitution(path.at, path.len))
            return false;
        substituted->assign(path.at, path.len);
        for (size_t at = 0; (at = substituted->find("%S", at)) != std::string::npos; at += name.len)
            substituted->replace(at, 2, name.at, name.len);
        path = Span{substituted->data(), substituted->size()};
    }
    if (path.len == 0 || path.at[0] != '/')
        return false;
    *share = ShareView{name, path, sections.Text(section.comment)};
    return true;
}

// A reply is UTF-8: a share whose name or path is not can be named by no reply.
bool IsNameable(const ShareView &share)
{
    return appliance::IsUtf8(share.name.at, share.name.len) &&
           appliance::IsUtf8(share.path.at, share.path.len);
}

// Reads a file, given as its text or its path: false where the reading fails.
bool Read(Reader *reader, const char *text, size_t len, const char *path)
{
    if (path != nullptr) {
        if (!reader->ReadFile(path, 0))
            return false;
    } else if (!reader->ReadText(text, len)) {
        return false;
    }
    reader->Finish();
    return true;
}

void TakeShares(const Reader &reader, std::vector<ShareDef> *shares)
{
    const Sections &sections = reader.sections();
    shares->clear();
    std::string substituted;
    ShareView share;
    for (size_t i = 1; i < sections.size(); i++) {
        if (ShareOf(sections, i, &substituted, &share) && IsNameable(share))
            shares->push_back(share.Def());
    }
}

}  // namespace

bool ParseSmbConf(const char *text, size_t len, std::vector<ShareDef> *shares)
{
    Reader reader;
    if (!Read(&reader, text, len, nullptr))
        return false;
    TakeShares(reader, shares);
    return true;
}

int LoadSmbConf(const char *path, std::vector<ShareDef> *shares)
{
    Reader reader;
    if (!Read(&reader, nullptr, 0, path))
        return -1;
    TakeShares(reader, shares);
    return 0;
}

int FindShareInFile(const char *path, const std::string &text, ShareDef *share)
{
    std::string target = NormalisePath(text);
    Reader reader(&target);
    if (!Read(&reader, nullptr, 0, path))
        return -1;
    if (target.empty())
        return 1;
    const Sections &sections = reader.sections();
    std::string substituted, scratch;
    size_t best = 0, best_len = 0;  // section 0, [global], is no share
    ShareView view;
    for (size_t i = 1; i < sections.size(); i++) {
        if (sections[i].path == Sections::kNoShare || !ShareOf(sections, i, &substituted, &view))
            continue;
        size_t len = HeldLength(view.path, target, &scratch);
        if (len > best_len && IsNameable(view)) {
            best = i;
            best_len = len;
        }
    }
    if (best == 0)
        return 1;
    ShareOf(sections, best, &substituted, &view);
    *share = view.Def();
    return 0;
}

std::string NormalisePath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return "";
    std::string normal;
    normal.reserve(path.size());
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        size_t len = slash - start;
        if (len == 2 && path[start] == '.' && path[start + 1] == '.') {
            size_t last = normal.rfind('/');
            normal.resize(last == std::string::npos ? 0 : last);
        } else if (len > 0 && !(len == 1 && path[start] == '.')) {
            normal.push_back('/');
            normal.append(path, start, len);
        }
        start = slash + 1;
    }
    return normal.empty() ? "/" : normal;
}

const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text)
{
    std::string target = NormalisePath(text);
    if (target.empty())
        return nullptr;
    const ShareDef *best = nullptr;
    size_t best_len = 0;
    std::string scratch;
    for (const ShareDef &share : shares) {
        size_t len = HeldLength(Span{share.path.data(), share.path.size()}, target, &scratch);
        if (len > 0 && (best == nullptr || len > best_len)) {
            best = &share;
            best_len = len;
        }
    }
    return best;
}

}  // namespace sharedb

namespace {

char *Copy(const std::string &text)
{
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Test aid of the stand-in: with SHAREDB_TRACE naming a file, every call is appended to it.
void Trace(const char *what, const void *record)
{
    const char *trace = getenv("SHAREDB_TRACE");
    if (trace == nullptr)
        return;
    FILE *file = fopen(trace, "ae");
    if (file == nullptr)
        return;
    fprintf(file, "%s %s\n", what, record ? "record" : "null");
    fclose(file);
}

}  // namespace

int QIVOShareGetByAttrStr(const char *text, int attr, QIVOShareInfo **share)
{
    if (text == nullptr || share == nullptr)
        return -1;
    sharedb::ShareDef found;
    int result = sharedb::FindShareInFile(SHAREDB_SMB_CONF, text, &found);
    if (result != 0)
        return result < 0 ? -1 : 1;
    if (attr != QIVO_SHARE_ATTR_PATH)
        return 1;
    QIVOShareInfo *record = static_cast<QIVOShareInfo *>(calloc(1, sizeof *record));
    if (record == nullptr)
        return -1;
    record->name = Copy(found.name);
    record->comment = Copy(found.comment);
    record->path = Copy(found.path);
    if (!record->name || !record->comment || !record->path) {
        QIVOShareFree(record);
        return -1;
    }
    Trace("get", record);
    *share = record;
    return 0;
}

void QIVOShareFree(QIVOShareInfo *share)
{
    Trace("free", share);
    if (share == nullptr)
        return;
    free(share->name);
    free(share->comment);
    free(share->path);
    free(share);
}
