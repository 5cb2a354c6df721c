// smb_conf.cpp - the sections and shares of smb.conf (see smb_conf.h).
#include "smb_conf.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <deque>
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

// A text kept by a reading: the store of the file it was read from, where it starts there, and
// its length.
struct Kept {
    uint32_t store = 0;
    uint32_t at = 0;
    uint32_t len = 0;
};

// A path's text without its one pair of quotes, as smbd takes it.
std::string_view Unquoted(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// What a path's text makes at connection time, found once when it is read, so that the many
// sections that may inherit or copy it learn whether they are shares, and how long their path
// is, without reading the text again.
struct PathForm {
    bool fixed = false;         // UTF-8, and no substitution but %S (others change per connection)
    bool absolute = false;      // begins with '/'
    bool leading_name = false;  // begins with %S: absolute when the share's name is
    uint32_t literal = 0;       // its bytes besides the %S
    uint32_t names = 0;         // how many %S it holds
};

PathForm FormOf(std::string_view text)
{
    text = Unquoted(text);
    PathForm form;
    form.fixed = appliance::IsUtf8(text.data(), text.size());
    form.absolute = !text.empty() && text[0] == '/';
    form.leading_name = text.size() >= 2 && text[0] == '%' && text[1] == 'S';
    for (size_t i = 0; i < text.size() && form.fixed; i++) {
        if (text[i] == '%' && i + 1 < text.size()) {
            form.fixed = text[i + 1] == 'S';
            form.names++;
            i++;
        } else {
            form.literal++;
        }
    }
    return form;
}

// A section's path: its text and what it makes.
struct Path {
    Kept text;
    PathForm form;
};

// A section's values, its texts in the reading's stores, and which of them it set itself: a copy
// into it leaves those.
struct Section {
    Path path;
    Kept comment;
    bool available = true;
    bool own_path = false;
    bool own_comment = false;
    // Whether its text was handed to another section too (inherited or copied), and so is never
    // written over.
    bool shared_path = false;
    bool shared_comment = false;
    bool own_available = false;
};

// The parameters a share list needs.
enum class Parameter { Path, Comment, Available, Copy, Include, ConfigBackend, Other };

Parameter ParameterOf(std::string_view name)
{
    static const struct {
        const char *name;
        Parameter parameter;
    } kKnown[] = {{"path", Parameter::Path},
                  {"directory", Parameter::Path},
                  {"comment", Parameter::Comment},
                  {"available", Parameter::Available},
                  {"copy", Parameter::Copy},
                  {"include", Parameter::Include},
                  {"configbackend", Parameter::ConfigBackend}};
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
    bool ConfigBackend(std::string_view value);
    bool Finish()
    {
        Close();
        return true;
    }
    void Close();
    sharedb::Section &Current() { return current_ != nullptr ? current_->second : global_; }
    Kept Keep(std::string_view text, Kept old, bool reusable);
    std::string_view Text(Kept kept) const
    {
        return std::string_view(stores_[kept.store].data() + kept.at, kept.len);
    }
    // Whether a section may be a share, by what it costs nothing to know.
    static bool MayBeShare(const Named &named);
    int ShareOf(const Named &named, size_t *bytes_left, std::string *path) const;

    Sections sections_;
    std::vector<const Named *> order_;  // in the order of their first header
    sharedb::Section global_;
    Named *current_ = nullptr;  // null: [global]
    // The texts kept, a store for each file read: what a file keeps is at most its bytes, so that
    // each store is made once, of the size of its file, when the file first keeps a text.
    std::deque<std::string> stores_;
    uint32_t store_ = 0;     // that of the file being read
    size_t store_size_ = 0;  // the size of that file
    bool registry_ = false;  // [global]'s config backend is the registry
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
    int outer = depth_;
    uint32_t outer_store = store_;
    size_t outer_size = store_size_;
    depth_ = depth;
    store_ = static_cast<uint32_t>(stores_.size());
    store_size_ = text->size();
    stores_.emplace_back();
    bool ok = ini::Read(&(*text)[0], text->size(), this);
    depth_ = outer;
    store_ = outer_store;
    store_size_ = outer_size;
    return ok;
}

// Keeps text; where old is reusable (its section's own, handed to no other) and the last text
// kept, in its place: a value defined again costs nothing more.
Kept Reading::Keep(std::string_view text, Kept old, bool reusable)
{
    std::string &store = stores_[store_];
    if (reusable && old.store == store_ && old.at + old.len == store.size())
        store.resize(old.at);
    if (store.capacity() < store_size_)
        store.reserve(store_size_);
    Kept kept{store_, static_cast<uint32_t>(store.size()), static_cast<uint32_t>(text.size())};
    store.append(text);
    return kept;
}

void Reading::Close()
{
    if (current_ != nullptr && current_->second.path.text.len == 0 &&
        !IsWord(current_->first, "homes"))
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
        global_.shared_path = global_.shared_comment = true;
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
        section.path = {Keep(value, section.path.text, section.own_path && !section.shared_path),
                        FormOf(value)};
        section.own_path = true;
        section.shared_path = false;
        return true;
    case Parameter::Comment:
        section.comment =
            Keep(value, section.comment, section.own_comment && !section.shared_comment);
        section.own_comment = true;
        section.shared_comment = false;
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
    case Parameter::ConfigBackend: return ConfigBackend(value);
    case Parameter::Other: return true;
    }
    return true;
}

bool Reading::Copy(std::string_view name)
{
    auto found = sections_.find(name);
    if (current_ == nullptr || found == sections_.end() || &*found == current_)
        return false;
    sharedb::Section &source = found->second;
    sharedb::Section &target = current_->second;
    if (!target.own_path) {
        target.path = source.path;
        source.shared_path = true;
    }
    if (!target.own_comment) {
        target.comment = source.comment;
        source.shared_comment = true;
    }
    if (!target.own_available)
        target.available = source.available;
    return true;
}

// An include's file name as Samba makes it with no client connected (as testparm does): what
// depends on the client stands for its empty or unknown value; every other '%' stays as written.
std::string IncludeName(std::string_view path)
{
    std::string name;
    for (size_t i = 0; i < path.size(); i++) {
        char next = i + 1 < path.size() ? path[i + 1] : '\0';
        if (path[i] != '%' || next == '\0' || strchr("mUMDIiaR", next) == nullptr) {
            name.push_back(path[i]);
            continue;
        }
        if (next == 'I' || next == 'i')
            name.append("0.0.0.0");  // the client's and the server's addresses
        else if (next == 'a' || next == 'R')
            name.append("UNKNOWN");  // the client's architecture and protocol
        i++;  // %m %U %M %D: the client's name, user, host name and domain, all empty
    }
    return name;
}

bool Reading::Include(std::string_view path)
{
    if (depth_ >= kMaxIncludeDepth)
        return false;
    if (SameName(path, "registry"))
        return current_ == nullptr;
    return ReadFileAt(IncludeName(path).c_str(), depth_ + 1);
}

// "config backend" is [global]'s alone (Samba passes over it in a share's section): "registry"
// makes Samba take its shares from the registry instead of the file, "file" (the default) from
// the file; any other value is refused.
bool Reading::ConfigBackend(std::string_view value)
{
    if (current_ != nullptr)
        return true;
    if (IsWord(value, "registry"))
        registry_ = true;
    else if (IsWord(value, "file"))
        registry_ = false;
    else
        return false;
    return true;
}

bool Reading::MayBeShare(const Named &named)
{
    const std::string &name = named.first;
    return named.second.available && named.second.path.text.len > 0 && !SameName(name, "homes") &&
           !IsWord(name, "printers");
}

// Whether a section is a share: 1, its path as smbd takes it into *path and its texts taken off
// *bytes_left; 0 for a section that is none; -1 when its texts would be more than *bytes_left.
// What the path's form tells comes first, so that a section that is no share costs the length of
// its name at most, and a path is made only for a share, whose bytes the share list pays.
int Reading::ShareOf(const Named &named, size_t *bytes_left, std::string *path) const
{
    if (!MayBeShare(named))
        return 0;
    const std::string &name = named.first;
    const PathForm &form = named.second.path.form;
    if (!form.fixed || !(form.leading_name ? name[0] == '/' : form.absolute) ||
        !appliance::IsUtf8(name.data(), name.size()))
        return 0;
    uint64_t length = form.literal + static_cast<uint64_t>(form.names) * name.size();
    if (length >= PATH_MAX)
        return 0;  // no folder has such a path: the kernel refuses it
    size_t bytes = name.size() + named.second.comment.len + static_cast<size_t>(length);
    if (bytes > *bytes_left)
        return -1;
    std::string_view text = Unquoted(Text(named.second.path.text));
    path->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 1 < text.size()) {
            path->append(name);  // %S, the only one a fixed form holds
            i++;
        } else {
            path->push_back(text[i]);
        }
    }
    *bytes_left -= bytes;
    return 1;
}

bool Reading::TakeShares(std::vector<ShareDef> *shares) const
{
    if (registry_) {
        shares->clear();  // Samba's shares are the registry's, none of the file's
        return true;
    }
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
