// sharedb.cpp - shares from smb.conf, and the lookup of the share that holds a path.
#include "sharedb.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <unordered_map>

#include "regular_file.h"
#include "utf8.h"

namespace sharedb {
namespace {

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether c is white space inside a section name or a value, where a run of it is folded.
bool IsFolded(char c)
{
    return c == ' ' || c == '\t';
}

// A section as the parser collects it: the parameters a share list needs, each with whether it
// was set in the section itself (copy copies only those).
struct Section {
    std::string name;
    std::string comment;
    std::string path;
    bool has_path = false;
    bool available = true;
    bool has_available = false;
    bool has_comment = false;
};

enum { kMaxIncludeDepth = 16 };

// The parameters a share list needs; every other one is read over without keeping its value.
enum class ParameterKind { Path, Comment, Available, Copy, Include, Other };

// The kind of the parameter whose name, without white space and in lower case, is name (len
// bytes, of which at most 16 are in name).
ParameterKind KindOf(const char *name, size_t len)
{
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
        if (known.len == len && memcmp(known.name, name, len) == 0)
            return known.kind;
    }
    return ParameterKind::Other;
}

// Where the reading goes on after a line that starts at p: past its line feed, and past those of
// the lines it continues on (a line ends in a backslash, blanks may follow it).
const char *EndOfLogicalLine(const char *p, const char *end)
{
    for (;;) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (nl == nullptr)
            return end;
        const char *back = nl;
        while (back > p && IsWhite(back[-1]))
            back--;
        if (back == p || back[-1] != '\\')
            return nl + 1;
        p = nl + 1;
    }
}

// The parser of one file and the files it includes. Every section is found through a hash of
// its name in lower case, so that a file of n sections is read in time linear in its size.
class Parser {
public:
    // Makes room for as many sections as text has lines starting with '[', so that no section
    // is moved while the file is read.
    void Reserve(const char *text, size_t len)
    {
        size_t headers = 0;
        for (const char *p = text, *end = text + len; p < end;) {
            const char *nl =
                static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            headers += *p == '[';
            p = nl ? nl + 1 : end;
        }
        sections_.reserve(headers + 1);
        index_.reserve(headers + 1);
    }

    bool Parse(const char *text, size_t len, int depth);
    void CloseSection();
    std::vector<ShareDef> TakeShares();

private:
    bool Header(const std::string &name);
    bool Parameter(ParameterKind kind, const std::string &value, int depth);
    Section &Current() { return sections_[current_]; }

    std::vector<Section> sections_ = {Section{"global", "", "", false, true, false, false}};
    std::unordered_map<std::string, size_t> index_ = {{"global", 0}};
    size_t current_ = 0;  // parameters before any section belong to [global]
    std::string value_;   // the value being read, its room kept from line to line
    std::string name_;    // the section name being read, likewise
};

// Reads text line by line. Returns false where Samba refuses the file: a section header without
// its ']' or without a name, a parameter without a name, a bad boolean, a copy of no section, or
// include = registry outside [global].
bool Parser::Parse(const char *text, size_t len, int depth)
{
    const char *p = text, *end = text + len;
    while (p < end) {
        while (p < end && (IsWhite(*p) || *p == '\n'))
            p++;
        if (p == end)
            break;
        if (*p == '#' || *p == ';') {  // a comment ends at its line's end, backslash or not
            const char *nl =
                static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            p = nl ? nl + 1 : end;
            continue;
        }
        if (*p == '[') {
            std::string &name = name_;
            name.clear();
            for (p++; p < end && *p != ']' && *p != '\n'; p++) {
                const char *run = p;
                while (p < end && *p != ']' && *p != '\n' && !IsFolded(*p))
                    p++;
                name.append(run, static_cast<size_t>(p - run));
                if (p == end || !IsFolded(*p)) {
                    p--;
                    continue;
                }
                name.push_back(*p);
                while (p + 1 < end && IsFolded(p[1]))
                    p++;  // a run of blanks counts as its first
            }
            if (p == end || *p != ']' || name.empty())
                return false;
            const char *nl =
                static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            p = nl ? nl + 1 : end;  // what follows the ']' on its line is ignored
            if (!Header(name))
                return false;
            continue;
        }
        // name = value, the value running on over lines that end in a backslash.
        char name[16];  // longer names are parameters of no interest here
        size_t name_len = 0;
        bool named = false;
        while (p < end && *p != '=' && *p != '\n') {
            if (!IsWhite(*p)) {
                if (name_len < sizeof name)
                    name[name_len] =
                        *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
                name_len++;
                named = true;
            }
            p++;
        }
        if (p == end || *p == '\n')
            continue;  // a line without '=' is passed over
        if (!named)
            return false;
        p++;
        ParameterKind kind = KindOf(name, name_len);
        if (kind == ParameterKind::Other) {
            p = EndOfLogicalLine(p, end);
            continue;
        }
        while (p < end && IsWhite(*p))
            p++;
        std::string &value = value_;
        value.clear();
        bool ended = false;
        bool folding = false;  // inside a run of blanks, of which only the first counts
        while (p < end && *p != '\n') {
            // A run of plain characters goes in at once.
            const char *run = p;
            while (p < end && *p != '\n' && *p != '\\' && *p != '\0' && !IsFolded(*p))
                p++;
            if (p > run) {
                if (!ended)
                    value.append(run, static_cast<size_t>(p - run));
                folding = false;
                continue;
            }
            if (*p == '\\') {
                const char *q = p + 1;
                while (q < end && IsWhite(*q))
                    q++;
                if (q == end || *q == '\n') {  // a continuation
                    p = q < end ? q + 1 : q;
                    continue;
                }
            }
            if (*p == '\0')
                ended = true;  // a NUL byte ends the value; the rest of the line is passed over
            if (!ended && !(IsFolded(*p) && folding))
                value.push_back(*p);
            folding = IsFolded(*p);
            p++;
        }
        while (!value.empty() && IsWhite(value.back()))
            value.pop_back();
        if (!Parameter(kind, value, depth))
            return false;
    }
    return true;
}

// Samba closes a section that has no path by making it unavailable, for good: naming it again
// later and giving it a path does not bring it back.
void Parser::CloseSection()
{
    if (current_ != 0 && sections_[current_].path.empty())
        sections_[current_].available = false;
}

bool Parser::Header(const std::string &name)
{
    CloseSection();
    std::string key = Lower(name);
    if (key == "globals")
        key = "global";
    auto found = index_.find(key);
    if (found != index_.end()) {
        current_ = found->second;  // a section named again goes on where it was
        return true;
    }
    // A new section starts from [global]'s values as they stand now, none of them its own.
    const Section &global = sections_[0];
    sections_.push_back(
        Section{name, global.comment, global.path, false, global.available, false, false});
    current_ = sections_.size() - 1;
    index_.emplace(key, current_);
    return true;
}

// Samba's booleans: yes/no, true/false, 1/0, on/off, in any case.
bool ParseBool(const std::string &text, bool *value)
{
    std::string word = Lower(text);
    if (word == "yes" || word == "true" || word == "1" || word == "on")
        *value = true;
    else if (word == "no" || word == "false" || word == "0" || word == "off")
        *value = false;
    else
        return false;
    return true;
}

bool ReadWholeFile(const char *path, std::string *text);

bool Parser::Parameter(ParameterKind kind, const std::string &value, int depth)
{
    Section &section = Current();
    if (kind == ParameterKind::Path) {
        section.path = value;
        section.has_path = true;
    } else if (kind == ParameterKind::Comment) {
        section.comment = value;
        section.has_comment = true;
    } else if (kind == ParameterKind::Available) {
        if (!ParseBool(value, &section.available))
            return false;
        section.has_available = true;
    } else if (kind == ParameterKind::Copy) {
        auto found = index_.find(Lower(value));
        if (current_ == 0 || found == index_.end() || found->second == 0 ||
            found->second == current_)
            return false;  // nothing is copied into or out of [global], nor a section into itself
        const Section &source = sections_[found->second];
        Section &target = Current();
        // Only what the section has not set itself is taken.
        if (source.has_path && !target.has_path) {
            target.path = source.path;
            target.has_path = true;
        }
        if (source.has_comment && !target.has_comment) {
            target.comment = source.comment;
            target.has_comment = true;
        }
        if (source.has_available && !target.has_available) {
            target.available = source.available;
            target.has_available = true;
        }
    } else if (kind == ParameterKind::Include) {
        if (Lower(value) == "registry")
            return current_ == 0;  // needs Samba's registry: nothing to read here
        std::string included;
        if (depth >= kMaxIncludeDepth || !ReadWholeFile(value.c_str(), &included))
            return true;  // a missing file is passed over, as Samba does
        return Parse(included.data(), included.size(), depth + 1);
    }
    return true;
}

// Whether the path holds a substitution that changes with the connection (%U, %m, ...): only %S,
// the share's own name, is the same for everyone.
bool HasConnectionSubstitution(const std::string &path)
{
    for (size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1)) {
        if (at + 1 < path.size() && path[at + 1] != 'S')
            return true;
    }
    return false;
}

std::string SubstituteShareName(const std::string &path, const std::string &name)
{
    std::string out;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'S') {
            out += name;
            i++;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

// The shares, their texts moved out of the sections.
std::vector<ShareDef> Parser::TakeShares()
{
    std::vector<ShareDef> shares;
    shares.reserve(sections_.size());
    for (size_t i = 1; i < sections_.size(); i++) {
        Section &s = sections_[i];
        if (!s.available || strcasecmp(s.name.c_str(), "homes") == 0 ||
            strcasecmp(s.name.c_str(), "printers") == 0)
            continue;
        std::string path = std::move(s.path);
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
            path = path.substr(1, path.size() - 2);  // smbd takes one pair of quotes off
        if (HasConnectionSubstitution(path))
            continue;
        if (path.find('%') != std::string::npos)
            path = SubstituteShareName(path, s.name);
        if (path.empty() || path[0] != '/')
            continue;
        // A reply is UTF-8: a share whose name or path is not can be named by no reply.
        if (!appliance::IsUtf8(s.name.data(), s.name.size()) ||
            !appliance::IsUtf8(path.data(), path.size()))
            continue;
        shares.push_back(ShareDef{std::move(s.name), std::move(s.comment), std::move(path)});
    }
    return shares;
}

// A share file is a few hundred kilobytes even with ten thousand shares; memory stays bounded
// whatever stands at the path.
constexpr size_t kMaxFile = 16 * 1024 * 1024;

bool ReadWholeFile(const char *path, std::string *text)
{
    struct stat st;
    int fd = appliance::OpenRegularFd(path, &st);
    if (fd < 0)
        return false;
    if (static_cast<unsigned long long>(st.st_size) <= kMaxFile)
        text->reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    ssize_t got = 0;
    while (text->size() <= kMaxFile && (got = read(fd, chunk, sizeof chunk)) > 0)
        text->append(chunk, static_cast<size_t>(got));
    bool ok = got >= 0 && text->size() <= kMaxFile;
    close(fd);
    return ok;
}

}  // namespace

bool ParseSmbConf(const char *text, size_t len, std::vector<ShareDef> *shares)
{
    Parser parser;
    parser.Reserve(text, len);
    if (!parser.Parse(text, len, 0))
        return false;
    parser.CloseSection();
    *shares = parser.TakeShares();
    return true;
}

int LoadSmbConf(const char *path, std::vector<ShareDef> *shares)
{
    std::string text;
    if (!ReadWholeFile(path, &text))
        return -1;
    return ParseSmbConf(text.data(), text.size(), shares) ? 0 : -1;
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

namespace {

// Whether path is already in its lexically normal form, as most configured paths are.
bool IsNormal(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (path.size() == 1)
        return true;
    if (path.back() == '/')
        return false;
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        size_t next = path.find('/', at + 1);
        size_t len = (next == std::string::npos ? path.size() : next) - at - 1;
        if (len == 0 || (len == 1 && path[at + 1] == '.') ||
            (len == 2 && path[at + 1] == '.' && path[at + 2] == '.'))
            return false;
    }
    return true;
}

}  // namespace

const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text)
{
    std::string target = NormalisePath(text);
    if (target.empty())
        return nullptr;
    const ShareDef *best = nullptr;
    size_t best_len = 0;
    std::string normalised;
    for (const ShareDef &share : shares) {
        const std::string *root = &share.path;
        if (!IsNormal(share.path)) {
            normalised = NormalisePath(share.path);
            root = &normalised;
        }
        bool holds = *root == "/" || target == *root ||
                     (target.size() > root->size() && target.compare(0, root->size(), *root) == 0 &&
                      target[root->size()] == '/');
        if (holds && (best == nullptr || root->size() > best_len)) {
            best = &share;
            best_len = root->size();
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
    std::vector<sharedb::ShareDef> shares;
    if (sharedb::LoadSmbConf(SHAREDB_SMB_CONF, &shares) != 0)
        return -1;
    if (attr != QIVO_SHARE_ATTR_PATH)
        return 1;
    const sharedb::ShareDef *found = sharedb::FindShareByPath(shares, text);
    if (found == nullptr)
        return 1;
    QIVOShareInfo *record = static_cast<QIVOShareInfo *>(calloc(1, sizeof *record));
    if (record == nullptr)
        return -1;
    record->name = Copy(found->name);
    record->comment = Copy(found->comment);
    record->path = Copy(found->path);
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
