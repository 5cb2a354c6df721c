// sharedb.cpp - shares from smb.conf, and the lookup of the share that holds a path.
#include "sharedb.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "regular_file.h"

namespace sharedb {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(const std::string &text)
{
    size_t start = 0, end = text.size();
    while (start < end && IsBlank(text[start]))
        start++;
    while (end > start && IsBlank(text[end - 1]))
        end--;
    return text.substr(start, end - start);
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// A parameter's name as compared: lower case, without blanks.
std::string ParameterName(const std::string &text)
{
    std::string name;
    for (char c : text) {
        if (!IsBlank(c))
            name.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
    return name;
}

// The logical lines of text: continuations joined, line feeds removed.
std::vector<std::string> LogicalLines(const char *text, size_t len)
{
    std::vector<std::string> lines;
    std::string current;
    const char *end = text + len;
    for (const char *line = text; line < end;) {
        const char *nl = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *stop = nl ? nl : end;
        std::string piece(line, static_cast<size_t>(stop - line));
        while (!piece.empty() && IsBlank(piece.back()))
            piece.pop_back();
        if (!piece.empty() && piece.back() == '\\') {
            piece.pop_back();
            current += piece;
        } else {
            lines.push_back(current + piece);
            current.clear();
        }
        line = stop + 1;
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

}  // namespace

std::vector<ShareDef> ParseSmbConf(const char *text, size_t len)
{
    std::vector<ShareDef> sections;  // every section, shares or not
    ShareDef *current = nullptr;
    for (const std::string &raw : LogicalLines(text, len)) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            current = nullptr;
            if (close == std::string::npos)
                continue;
            std::string name = Trim(line.substr(1, close - 1));
            if (name.empty())
                continue;
            for (ShareDef &s : sections) {
                if (strcasecmp(s.name.c_str(), name.c_str()) == 0)
                    current = &s;
            }
            if (current == nullptr) {
                sections.push_back(ShareDef{name, "", ""});
                current = &sections.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        if (current == nullptr || eq == std::string::npos)
            continue;
        std::string name = ParameterName(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        if (name == "path")
            current->path = value;
        else if (name == "comment")
            current->comment = value;
    }
    std::vector<ShareDef> shares;
    for (const ShareDef &s : sections) {
        std::string kind = Lower(s.name);
        if (kind == "global" || kind == "homes" || kind == "printers")
            continue;
        if (NormalisePath(s.path).empty())
            continue;
        shares.push_back(s);
    }
    return shares;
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

bool ReadFile(const char *path, std::string *text)
{
    FILE *file = appliance::OpenRegularFile(path);
    if (file == nullptr)
        return false;
    // A share file is a few hundred kilobytes even with ten thousand shares; memory stays
    // bounded whatever stands at the path.
    static const size_t kMaxFile = 16 * 1024 * 1024;
    char chunk[65536];
    size_t got;
    while (text->size() <= kMaxFile && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, got);
    bool ok = ferror(file) == 0 && text->size() <= kMaxFile;
    fclose(file);
    return ok;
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
    std::string conf;
    if (!ReadFile(SHAREDB_SMB_CONF, &conf))
        return -1;
    if (attr != QIVO_SHARE_ATTR_PATH)
        return 1;
    std::vector<sharedb::ShareDef> shares = sharedb::ParseSmbConf(conf.data(), conf.size());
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
