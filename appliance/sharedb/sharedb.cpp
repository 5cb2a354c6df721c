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

// The parser of one file and the files it includes. Every section is found through a hash of
// its name in lower case, so that a file of n sections is read in time linear in its size.
class Parser {
public:
    bool Parse(const char *text, size_t len, int depth);
    void CloseSection();
    std::vector<ShareDef> Shares() const;

private:
    bool Header(const std::string &name);
    bool Parameter(const std::string &name, const std::string &value, int depth);
    Section &Current() { return sections_[current_]; }

    std::vector<Section> sections_ = {Section{"global", "", "", false, true, false, false}};
    std::unordered_map<std::string, size_t> index_ = {{"global", 0}};
    size_t current_ = 0;  // parameters before any section belong to [global]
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
            const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            p = nl ? nl + 1 : end;
            continue;
        }
        if (*p == '[') {
            std::string name;
            for (p++; p < end && *p != ']' && *p != '\n'; p++) {
                name.push_back(*p);
                while (IsFolded(*p) && p + 1 < end && IsFolded(p[1]))
                    p++;  // a run of blanks counts as its first
            }
            if (p == end || *p != ']' || name.empty())
                return false;
            const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            p = nl ? nl + 1 : end;  // what follows the ']' on its line is ignored
            if (!Header(name))
                return false;
            continue;
        }
        // name = value, the value running on over lines that end in a backslash.
        std::string name;
        while (p < end && *p != '=' && *p != '\n') {
            if (!IsWhite(*p))
                name.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*p))));
            p++;
        }
        if (p == end || *p == '\n')
            continue;  // a line without '=' is passed over
        if (name.empty())
            return false;
        p++;
        while (p < end && IsWhite(*p))
            p++;
        std::string value;
        bool ended = false;    // a NUL byte ends the value; the rest of the line is passed over
        bool folding = false;  // inside a run of blanks, of which only the first counts
        while (p < end && *p != '\n') {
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
                ended = true;
            if (!ended && !(IsFolded(*p) && !value.empty() && IsFolded(value.back()) && folding))
                value.push_back(*p);
            folding = IsFolded(*p);
            p++;
        }
        while (!value.empty() && IsWhite(value.back()))
            value.pop_back();
        if (!Parameter(name, value, depth))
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
    sections_.push_back(Section{name, global.comment, global.path, false, global.available, false, false});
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

bool Parser::Parameter(const std::string &name, const std::string &value, int depth)
{
    Section &section = Current();
    if (name == "path" || name == "directory") {
        section.path = value;
        section.has_path = true;
    } else if (name == "comment") {
        section.comment = value;
        section.has_comment = true;
    } else if (name == "available") {
        if (!ParseBool(value, &section.available))
            return false;
        section.has_available = true;
    } else if (name == "copy") {
        auto found = index_.find(Lower(value));
        if (current_ == 0 || found == index_.end() || found->second == 0 || found->second == current_)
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
    } else if (name == "include") {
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

std::vector<ShareDef> Parser::Shares() const
{
    std::vector<ShareDef> shares;
    for (size_t i = 1; i < sections_.size(); i++) {
        const Section &s = sections_[i];
        std::string kind = Lower(s.name);
        if (kind == "homes" || kind == "printers" || !s.available)
            continue;
        std::string path = s.path;
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
            path = path.substr(1, path.size() - 2);  // smbd takes one pair of quotes off
        if (HasConnectionSubstitution(path))
            continue;
        path = SubstituteShareName(path, s.name);
        if (NormalisePath(path).empty())
            continue;
        // A reply is UTF-8: a share whose name or path is not can be named by no reply.
        if (!appliance::IsUtf8(s.name.data(), s.name.size()) || !appliance::IsUtf8(path.data(), path.size()))
            continue;
        shares.push_back(ShareDef{s.name, s.comment, path});
    }
    return shares;
}

// A share file is a few hundred kilobytes even with ten thousand shares; memory stays bounded
// whatever stands at the path.
constexpr size_t kMaxFile = 16 * 1024 * 1024;

bool ReadWholeFile(const char *path, std::string *text)
{
    FILE *file = appliance::OpenRegularFile(path);
    if (file == nullptr)
        return false;
    char chunk[65536];
    size_t got;
    while (text->size() <= kMaxFile && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, got);
    bool ok = ferror(file) == 0 && text->size() <= kMaxFile;
    fclose(file);
    return ok;
}

}  // namespace

bool ParseSmbConf(const char *text, size_t len, std::vector<ShareDef> *shares)
{
    Parser parser;
    if (!parser.Parse(text, len, 0))
        return false;
    parser.CloseSection();
    *shares = parser.Shares();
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
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string normal;
    for (const std::string &part : parts)
        normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

const ShareDef *FindShareByPath(const std::vector<ShareDef> &shares, const std::string &text)
{
    std::string target = NormalisePath(text);
    if (target.empty())
        return nullptr;
    const ShareDef *best = nullptr;
    size_t best_len = 0;
    for (const ShareDef &share : shares) {
        std::string root = NormalisePath(share.path);
        bool holds = root == "/" || target == root ||
                     (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
                      target[root.size()] == '/');
        if (holds && (best == nullptr || root.size() > best_len)) {
            best = &share;
            best_len = root.size();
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
