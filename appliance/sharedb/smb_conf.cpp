// smb_conf.cpp - the sections and shares of smb.conf (see smb_conf.h).
#include "smb_conf.h"

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string_view>

#include "ini_reader.h"
#include "regular_file.h"
#include "utf8.h"

namespace sharedb {
namespace {

constexpr size_t kMaxReadBytes = 16 * 1024 * 1024;
constexpr unsigned kMaxReadFiles = 4096;
constexpr size_t kMaxShareListBytes = kMaxReadBytes;
constexpr int kMaxIncludeDepth = 100;  // Samba's

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text is word (lower case, no blank) when letter case and blanks anywhere do not count:
// how Samba compares the names [global] and [printers], and the boolean words.
bool IsWord(std::string_view text, const char *word)
{
    for (char c : text) {
        if (ini::IsBlank(c))
            continue;
        if (*word == '\0' || LowerAscii(c) != *word)
            return false;
        word++;
    }
    return *word == '\0';
}

// Whether a and b are the same when letter case does not count.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// The order of section names, letter case not counting.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; i++) {
            if (a[i] == b[i])
                continue;  // most bytes compared are equal ones, of a prefix names share
            char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
            if (x != y)
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    }
};

// A text kept by a reading: where it starts in the reading's store, and its length.
struct Kept {
    uint32_t at = 0;
    uint32_t len = 0;
};

// A section's values, its texts in the reading's store, and which of them it set itself: a copy
// into it leaves those.
struct Section {
    Kept path;
    Kept comment;
    bool available = true;
    bool own_path = false;
    bool own_comment = false;
    bool own_available = false;
};

// The parameters a share list needs.
enum class Parameter { Path, Comment, Available, Copy, Include, Other };

Parameter ParameterOf(std::string_view name)
{
    static const struct {
        const char *name;
        Parameter parameter;
    } kKnown[] = {{"path", Parameter::Path},       {"directory", Parameter::Path},
                  {"comment", Parameter::Comment}, {"available", Parameter::Available},
                  {"copy", Parameter::Copy},       {"include", Parameter::Include}};
    for (const auto &known : kKnown) {
        if (IsWord(name, known.name))
            return known.parameter;
    }
    return Parameter::Other;
}

// One reading of a file and its includes: the sections it defines, in the order of their first
// header, under the reading's bounds.
class Reading final : public ini::Handler {
public:
    // Reads the main file, as a path or as its text: false where the reading fails.
    bool ReadFile(const char *path) { return ReadFileAt(path, 0) && Finish(); }
    bool ReadText(const char *text, size_t len)
    {
        if (len > bytes_left_)
            return false;
        std::string copy(text, len);
        return ReadAt(&copy, 0) && Finish();
    }

    // The shares, once read, into *shares; false, *shares untouched, when their texts would be
    // more than kMaxShareListBytes.
    bool TakeShares(std::vector<ShareDef> *shares) const;

    bool Section(std::string_view name) override;
    bool Parameter(std::string_view name, std::string_view value) override;

private:
    using Sections = std::map<std::string, sharedb::Section, NameLess>;
    using Named = Sections::value_type;

    bool ReadFileAt(const char *path, int depth);
    bool ReadAt(std::string *text, int depth);
    bool Copy(std::string_view name);
    bool Include(std::string_view path);
    bool Finish()
    {
        Close();
        return true;
    }
    void Close();
    sharedb::Section &Current() { return current_ != nullptr ? current_->second : global_; }
    Kept Keep(std::string_view text);
    std::string_view Text(Kept kept) const
    {
        return std::string_view(texts_.data() + kept.at, kept.len);
    }
    // Whether a section may be a share, by what it costs nothing to know.
    static bool MayBeShare(const Named &named);
    int ShareOf(const Named &named, size_t *bytes_left, std::string *path) const;

    Sections sections_;
    std::vector<const Named *> order_;  // in the order of their first header
    sharedb::Section global_;
    Named *current_ = nullptr;  // null: [global]
    std::string texts_;         // every text kept, one after the other
    size_t bytes_left_ = kMaxReadBytes;
    unsigned files_left_ = kMaxReadFiles;
    int depth_ = 0;
};

// An included file that cannot be opened as a regular one is passed over, as Samba passes over
// a missing one; the main file must be there.
bool Reading::ReadFileAt(const char *path, int depth)
{
    struct stat st;
    int fd = appliance::OpenRegularFd(path, &st);
    if (fd < 0)
        return depth > 0;
    // Up to one byte past the bounds, which tells a file that grew past them while read.
    size_t most = bytes_left_ + 1, got = 0;
    bool ok = static_cast<unsigned long long>(st.st_size) < most;
    std::string text(ok ? static_cast<size_t>(st.st_size) + 1 : 0, '\0');
    while (ok) {
        if (got == text.size()) {
            if (got == most)
                break;
            text.resize(got * 2 < most ? got * 2 : most);
        }
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    close(fd);
    return ok && ReadAt(&text, depth);
}

bool Reading::ReadAt(std::string *text, int depth)
{
    if (files_left_ == 0 || text->size() > bytes_left_)
        return false;
    files_left_--;
    bytes_left_ -= text->size();
    if (depth == 0)
        texts_.reserve(text->size() + 1);  // what a file keeps is at most its bytes
    int outer = depth_;
    depth_ = depth;
    bool ok = ini::Read(&(*text)[0], text->size(), this);
    depth_ = outer;
    return ok;
}

Kept Reading::Keep(std::string_view text)
{
    Kept kept{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size())};
    texts_.append(text);
    return kept;
}

void Reading::Close()
{
    if (current_ != nullptr && current_->second.path.len == 0 && !IsWord(current_->first, "homes"))
        current_->second.available = false;
}

bool Reading::Section(std::string_view name)
{
    Close();
    if (IsWord(name, "global") || IsWord(name, "globals")) {
        current_ = nullptr;
        return true;
    }
    auto found = sections_.lower_bound(name);
    if (found == sections_.end() || NameLess()(name, found->first)) {
        sharedb::Section fresh;
        fresh.path = global_.path;
        fresh.comment = global_.comment;
        fresh.available = global_.available;
        found = sections_.emplace_hint(found, std::string(name), fresh);
        order_.push_back(&*found);
    }
    current_ = &*found;
    return true;
}

bool Reading::Parameter(std::string_view name, std::string_view value)
{
    sharedb::Section &section = Current();
    switch (ParameterOf(name)) {
    case Parameter::Path:
        section.path = Keep(value);
        section.own_path = true;
        return true;
    case Parameter::Comment:
        section.comment = Keep(value);
        section.own_comment = true;
        return true;
    case Parameter::Available:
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
    case Parameter::Copy: return Copy(value);
    case Parameter::Include: return Include(value);
    case Parameter::Other: return true;
    }
    return true;
}

bool Reading::Copy(std::string_view name)
{
    auto found = sections_.find(name);
    if (current_ == nullptr || found == sections_.end() || &*found == current_)
        return false;
    const sharedb::Section &source = found->second;
    sharedb::Section &target = current_->second;
    if (!target.own_path)
        target.path = source.path;
    if (!target.own_comment)
        target.comment = source.comment;
    if (!target.own_available)
        target.available = source.available;
    return true;
}

bool Reading::Include(std::string_view path)
{
    if (depth_ >= kMaxIncludeDepth)
        return false;
    if (SameName(path, "registry"))
        return current_ == nullptr;
    return ReadFileAt(std::string(path).c_str(), depth_ + 1);
}

bool Reading::MayBeShare(const Named &named)
{
    const std::string &name = named.first;
    return named.second.available && named.second.path.len > 0 && !SameName(name, "homes") &&
           !IsWord(name, "printers");
}

// Whether a section is a share: 1, its path as smbd takes it into *path and its texts taken off
// *bytes_left; 0 for a section that is none; -1 when its texts would be more than *bytes_left.
int Reading::ShareOf(const Named &named, size_t *bytes_left, std::string *path) const
{
    if (!MayBeShare(named))
        return 0;
    const std::string &name = named.first;
    std::string_view text = Text(named.second.path);
    size_t bytes = name.size() + named.second.comment.len + text.size();
    if (bytes > *bytes_left)
        return -1;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    path->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] != 'S')
                return 0;  // changes with the connection
            bytes += name.size();
            if (bytes > *bytes_left)
                return -1;
            path->append(name);
            i++;
        } else {
            path->push_back(text[i]);
        }
    }
    if (path->empty() || (*path)[0] != '/' || !appliance::IsUtf8(name.data(), name.size()) ||
        !appliance::IsUtf8(path->data(), path->size()))
        return 0;
    *bytes_left -= bytes;
    return 1;
}

bool Reading::TakeShares(std::vector<ShareDef> *shares) const
{
    size_t count = 0;
    for (const Named *named : order_)
        count += MayBeShare(*named);
    std::vector<ShareDef> taken;
    taken.reserve(count);  // a list grown by doubling holds up to twice its shares
    size_t bytes_left = kMaxShareListBytes;
    std::string path;
    for (const Named *named : order_) {
        int share = ShareOf(*named, &bytes_left, &path);
        if (share < 0)
            return false;
        if (share > 0)
            taken.push_back(ShareDef{named->first, std::string(Text(named->second.comment)), path});
    }
    shares->swap(taken);
    return true;
}

// Whether the normal path root holds the normal target.
bool Holds(const std::string &root, const std::string &target)
{
    return root == "/" || (target.compare(0, root.size(), root) == 0 &&
                           (target.size() == root.size() || target[root.size()] == '/'));
}

}  // namespace

bool ParseSmbConf(const char *text, size_t len, std::vector<ShareDef> *shares)
{
    Reading reading;
    return reading.ReadText(text, len) && reading.TakeShares(shares);
}

int LoadSmbConf(const char *path, std::vector<ShareDef> *shares)
{
    Reading reading;
    return reading.ReadFile(path) && reading.TakeShares(shares) ? 0 : -1;
}

std::string NormalisePath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return "";
    std::string normal;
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
    for (const ShareDef &share : shares) {
        std::string root = NormalisePath(share.path);
        if (!root.empty() && Holds(root, target) && (best == nullptr || root.size() > best_len)) {
            best = &share;
            best_len = root.size();
        }
    }
    return best;
}

int FindShareInFile(const char *path, const std::string &text, ShareDef *share)
{
    std::vector<ShareDef> shares;
    if (LoadSmbConf(path, &shares) != 0)
        return -1;
    const ShareDef *found = FindShareByPath(shares, text);
    if (found == nullptr)
        return 1;
    *share = *found;
    return 0;
}

}  // namespace sharedb
