/* vkit.cpp - trimming and key/value settings files. */
#include "vkit_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "regular_file.h"

namespace {

/* A line longer than this, its line feed included, is no setting: readers pass over it and
 * writers refuse to write one, so that memory stays bounded whatever a file holds. */
constexpr size_t kMaxLine = 65536;

/* A settings file larger than this is unreadable, and no set makes one: the work of every call
 * stays bounded whatever lies in a file's place. */
constexpr off_t kMaxFile = 16 * 1024 * 1024;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

/* A key as set writes it and get finds it: not empty, not starting a comment, without '=',
 * white space or control characters. */
bool KeyIsWritable(const char *key)
{
    if (*key == '\0' || *key == '#')
        return false;
    for (const char *p = key; *p; p++) {
        if (*p == '=' || IsSpace(*p) || IsControl(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

/* The line [line, end) as a setting of key: on true, the value's bounds. */
bool LineValue(const char *line, const char *end, const char *key, size_t key_len,
               const char **value_at, size_t *value_len)
{
    // A NUL byte would end the value for a get, not for a check: such a line is no setting.
    if (memchr(line, '\0', static_cast<size_t>(end - line)) != nullptr)
        return false;
    while (line < end && IsBlank(*line))
        line++;
    if (static_cast<size_t>(end - line) < key_len || memcmp(line, key, key_len) != 0)
        return false;
    const char *p = line + key_len;
    while (p < end && IsBlank(*p))
        p++;
    if (p == end || *p != '=')
        return false;
    p++;
    while (p < end && IsBlank(*p))
        p++;
    const char *stop = end;
    while (stop > p && IsBlank(stop[-1]))
        stop--;
    if (stop - p >= 2 && *p == '"' && stop[-1] == '"') {
        p++;
        stop--;
    }
    *value_at = p;
    *value_len = static_cast<size_t>(stop - p);
    return true;
}

/* Finds the first line of key; on true sets the line's bounds (its line feed excluded) too.
 * The key is searched for with memmem, and each place it stands is taken only when it starts a
 * line (after blanks): the same as reading line by line, without looking at every line. */
bool FindKey(const char *text, size_t len, const char *key, const char **line_at,
             const char **line_end, const char **value_at, size_t *value_len)
{
    if (!KeyIsWritable(key))
        return false;  // a key that set refuses is never found: "#k", "a ", "a=b"
    size_t key_len = strlen(key);
    const char *end = text + len;
    for (const char *from = text; from < end;) {
        const char *hit =
            static_cast<const char *>(memmem(from, static_cast<size_t>(end - from), key, key_len));
        if (hit == nullptr)
            return false;
        const char *line = hit;
        while (line > text && IsBlank(line[-1]))
            line--;
        if (line == text || line[-1] == '\n') {
            const char *nl =
                static_cast<const char *>(memchr(hit, '\n', static_cast<size_t>(end - hit)));
            const char *stop = nl ? nl : end;
            if (LineValue(line, stop, key, key_len, value_at, value_len)) {
                *line_at = line;
                *line_end = stop;
                return true;
            }
        }
        from = hit + 1;
    }
    return false;
}

/* Reads fd to its end in 64 KiB chunks and hands, in the file's order, consume(text, len) runs
 * of whole lines, each ending in a line feed but the file's last one, and pass(text, len) the
 * bytes of each line longer than kMaxLine (its line feed included), in pieces as they come: such
 * a line is no setting, and is only passed over or copied. A line that crosses chunks is put
 * together first. Either callback returns true to stop early. Returns 0 at the end or on a
 * stop, -1 on a read error. Nothing is allocated but for a line that crosses chunks, and never
 * more than kMaxLine for it. */
template <class Consume, class Pass>
int ForEachLines(int fd, Consume consume, Pass pass)
{
    char chunk[65536];
    std::string partial;
    bool over_long = false;  // within a line longer than kMaxLine
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        const char *p = chunk, *end = chunk + n;
        if (over_long || !partial.empty()) {
            const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(n)));
            size_t take = nl ? static_cast<size_t>(nl + 1 - p) : static_cast<size_t>(n);
            if (!over_long && partial.size() + take > kMaxLine) {
                over_long = true;
                if (pass(partial.data(), partial.size()))
                    return 0;
                partial.clear();
            }
            if (over_long) {
                if (pass(p, take))
                    return 0;
                over_long = nl == nullptr;
            } else {
                partial.append(p, take);
                if (nl == nullptr)
                    continue;
                if (consume(partial.data(), partial.size()))
                    return 0;
                partial.clear();
            }
            if (nl == nullptr)
                continue;
            p = nl + 1;
        }
        const char *last =
            static_cast<const char *>(memrchr(p, '\n', static_cast<size_t>(end - p)));
        const char *whole_end = last ? last + 1 : p;
        if (whole_end > p && consume(p, static_cast<size_t>(whole_end - p)))
            return 0;
        partial.assign(whole_end, static_cast<size_t>(end - whole_end));
    }
    if (!partial.empty())
        consume(partial.data(), partial.size());
    return 0;
}

/* Finds key's value in the file: 1 found (into *value), 0 absent or no file, -1 failure. */
int FileValue(const char *path, const char *key, std::string *value)
{
    struct stat st;
    int fd = appliance::OpenRegularFd(path, &st);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    if (st.st_size > kMaxFile) {
        close(fd);
        errno = EFBIG;
        return -1;
    }
    int found = 0;
    int result = ForEachLines(
        fd,
        [&](const char *text, size_t len) {
            const char *at;
            size_t value_len;
            if (!QVKITKeyValueFind(text, len, key, &at, &value_len))
                return false;
            value->assign(at, value_len);
            found = 1;
            return true;
        },
        [](const char *, size_t) { return false; });
    close(fd);
    return result < 0 ? -1 : found;
}

bool ValueIsWritable(const char *value)
{
    for (const char *p = value; *p; p++) {
        if (IsControl(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

/* Formats a line of format, which must hold exactly two %s and otherwise only %%. */
bool FormatLine(const char *format, const char *key, const char *value, std::string *line)
{
    int strings = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        if (p[1] != 's')
            return false;
        strings++;
        p++;
    }
    if (strings != 2)
        return false;
    const char *args[2] = {key, value};
    int next = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            line->push_back(*p);
        } else if (p[1] == '%') {
            line->push_back('%');
            p++;
        } else {
            line->append(args[next++]);
            p++;
        }
    }
    return true;
}

bool WriteAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

/* Copies the file open as old (or nothing, when old is -1) to out with the first line of key
 * replaced by line, or line appended. Returns true when all was read and written. */
bool CopyWithLine(int old, int out, const char *key, const std::string &line)
{
    bool replaced = false, ok = true;
    char last = '\n';  // the old file's last byte, for an append
    struct stat st;
    if (old >= 0 &&
        (fstat(old, &st) != 0 || st.st_size + static_cast<off_t>(line.size()) + 1 > kMaxFile)) {
        errno = EFBIG;
        return false;
    }
    // What is written is counted, since the old file may grow while it is copied (another
    // writer that takes no lock): the new file never holds more than kMaxFile.
    off_t written = 0;
    auto write = [&](const char *text, size_t len) {
        if (written + static_cast<off_t>(len) > kMaxFile) {
            errno = EFBIG;
            return false;
        }
        written += static_cast<off_t>(len);
        return WriteAll(out, text, len);
    };
    if (old >= 0) {
        auto copy = [&](const char *text, size_t len) {
            ok = write(text, len);
            last = text[len - 1];
            return !ok;
        };
        int read_result = ForEachLines(
            old,
            [&](const char *text, size_t len) {
                const char *line_at, *line_end, *value_at;
                size_t value_len;
                if (replaced ||
                    !FindKey(text, len, key, &line_at, &line_end, &value_at, &value_len))
                    return copy(text, len);
                /* The new line brings its own line feed: drop the old one, if it had one. */
                const char *rest = line_end < text + len ? line_end + 1 : line_end;
                ok = write(text, static_cast<size_t>(line_at - text)) &&
                     write(line.data(), line.size()) &&
                     write(rest, static_cast<size_t>(text + len - rest));
                replaced = true;
                return !ok;
            },
            copy);
        ok = ok && read_result == 0;
    }
    if (ok && !replaced) {
        if (last != '\n')
            ok = write("\n", 1);
        ok = ok && write(line.data(), line.size());
    }
    return ok;
}

/* How many links a write follows from path to its file, as the kernel's path lookup does. */
constexpr int kMaxLinks = 40;

/* Whether the link of status st may lead a write: a link of root's or of the writer's own. A
 * link of another user, who may write the folder it lies in, could lead the writer to any file
 * (the rule of the kernel's protected_symlinks, held whatever that switch says). */
bool LinkMayLead(const struct stat &st)
{
    return st.st_uid == 0 || st.st_uid == geteuid();
}

/* Puts the components of text (split at '/', empty ones and "." dropped) before those of
 * names, whose next one is at the back: names holds the components still to walk, last first. */
void PushComponents(const std::string &text, std::vector<std::string> *names)
{
    size_t end = text.size();
    while (end > 0) {
        size_t slash = text.rfind('/', end - 1);
        size_t begin = slash == std::string::npos ? 0 : slash + 1;
        std::string name = text.substr(begin, end - begin);
        if (!name.empty() && name != ".")
            names->push_back(name);
        if (slash == std::string::npos)
            break;
        end = slash;
    }
}

/* Replaces the descriptor *fd with next, which may be -1. */
void MoveTo(int *fd, int next)
{
    if (*fd >= 0)
        close(*fd);
    *fd = next;
}

/* The file a write replaces: path itself or, when path is a symbolic link, the file it leads to,
 * so that the link stays a link. The path is walked one component at a time by descriptor, never
 * by a name again: each component is opened in the folder open before it without following it,
 * checked by that descriptor, and a link read from it (readlinkat) and followed only under the
 * rule above, wherever it stands on the path. Whatever is renamed meanwhile, the folder found is
 * the one whose path was checked. Sets that folder, open, and the file's name in it. Fails with
 * EACCES for another user's link, ENOENT for a link that leads nowhere, ELOOP past kMaxLinks. */
bool WriteTarget(const char *path, int *folder, std::string *name)
{
    std::vector<std::string> names;
    PushComponents(path, &names);
    if (names.empty()) {
        errno = EISDIR;
        return false;
    }
    const int walk = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    int at = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool through_link = false;  // the last component comes from a link in the last place
    int links = 0;
    while (at >= 0) {
        std::string next = names.back();
        names.pop_back();
        const bool last = names.empty();
        int fd = openat(at, next.c_str(), walk);
        struct stat st;
        if (fd < 0) {
            if (!last || errno != ENOENT || through_link)
                break;     // a folder missing or unreadable, or a link that leads nowhere
            *name = next;  // a new file
            *folder = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            MoveTo(&at, -1);
            return *folder >= 0;
        }
        if (fstat(fd, &st) != 0) {
            close(fd);
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            char to[PATH_MAX];
            ssize_t len = -1;
            if (!LinkMayLead(st))
                errno = EACCES;
            else if (++links > kMaxLinks)
                errno = ELOOP;
            else
                len = readlinkat(fd, "", to, sizeof to - 1);
            close(fd);
            if (len <= 0)
                break;
            to[len] = '\0';
            through_link = through_link || last;
            PushComponents(to, &names);
            if (to[0] == '/')
                MoveTo(&at, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (names.empty()) {  // a link to "/"
                errno = EISDIR;
                break;
            }
            continue;
        }
        if (last) {
            close(fd);
            *name = next;
            *folder = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            MoveTo(&at, -1);
            return *folder >= 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(fd);
            errno = ENOTDIR;
            break;
        }
        MoveTo(&at, fd);
    }
    int error = errno;
    MoveTo(&at, -1);
    errno = error;
    return false;
}

/* Takes the writers' lock of the file name in folder: an exclusive flock on name + ".lock",
 * which must be a regular file and is never opened through a link. Returns its descriptor, or
 * -1. */
int TakeLock(int folder, const std::string &name)
{
    std::string lock_name = name + ".lock";
    int lock = openat(folder, lock_name.c_str(),
                      O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lock < 0)
        return -1;
    struct stat st;
    if (fstat(lock, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(lock);
        return -1;
    }
    while (flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(lock);
            return -1;
        }
    }
    return lock;
}

/* Writes what fill(old, out) makes into name + ".tmp" in folder, with the old file's mode and,
 * where the process may set it, its owner (0644 for a new file), flushes it and renames it over
 * name, then flushes the folder; old is the current file open for reading (-1 when there is none).
 * The temporary file is made anew, never opened through a link. Returns true when renamed; the
 * temporary file is gone either way. */
template <class Fill>
bool WriteReplacement(int folder, const std::string &name, int old, const struct stat &old_st,
                      Fill fill)
{
    std::string temp = name + ".tmp";
    const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = openat(folder, temp.c_str(), create, 0600);
    if (out < 0 && errno == EEXIST) {
        // What a killed writer left, or anything else in the way.
        unlinkat(folder, temp.c_str(), 0);
        out = openat(folder, temp.c_str(), create, 0600);
    }
    if (out < 0)
        return false;
    bool ok = fchmod(out, old >= 0 ? (old_st.st_mode & 07777) : 0644) == 0;
    if (ok && old >= 0 && (old_st.st_uid != geteuid() || old_st.st_gid != getegid()))
        (void)!fchown(out, old_st.st_uid, old_st.st_gid);  // allowed as root only
    ok = ok && fill(old, out) && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    ok = ok && renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
    if (!ok) {
        unlinkat(folder, temp.c_str(), 0);
        return false;
    }
    fsync(folder);
    return true;
}

/* Under the writers' lock of path's target, replaces the target with what fill(old, out) writes
 * (WriteReplacement). Every file is opened in the target's folder, without following a link, so
 * that a link another user puts in a file's place meanwhile fails the write instead of leading
 * it. The temporary name is fixed and only ever written under the lock, so writers killed at any
 * point leave at most one such file, which the next writer replaces. Returns 0, or -1 with the
 * target untouched. */
template <class Fill>
int ReplaceUnderLock(const char *path, Fill fill)
{
    int folder = -1;
    std::string name;
    if (!WriteTarget(path, &folder, &name))
        return -1;
    int result = -1;
    int lock = TakeLock(folder, name);
    if (lock >= 0) {
        struct stat old_st = {};
        int old = appliance::OpenRegularFdAt(folder, name.c_str(), O_NOFOLLOW, &old_st);
        if ((old >= 0 || errno == ENOENT) && WriteReplacement(folder, name, old, old_st, fill))
            result = 0;
        if (old >= 0)
            close(old);
        flock(lock, LOCK_UN);
        close(lock);
    }
    close(folder);
    return result;
}

}  // namespace

int QVKITStrTrimSpace(char *text, int mode)
{
    if (text == nullptr || mode < 0 || mode > 2)
        return -1;
    size_t len = strlen(text);
    size_t start = 0;
    if (mode != 2) {
        while (start < len && IsSpace(text[start]))
            start++;
    }
    if (mode != 1) {
        while (len > start && IsSpace(text[len - 1]))
            len--;
    }
    memmove(text, text + start, len - start);
    text[len - start] = '\0';
    return static_cast<int>(len - start);
}

int QVKITKeyValueFind(const char *text, size_t len, const char *key, const char **value_at,
                      size_t *value_len)
{
    if (text == nullptr || key == nullptr || value_at == nullptr || value_len == nullptr)
        return 0;
    const char *line_at, *line_end;
    return FindKey(text, len, key, &line_at, &line_end, value_at, value_len) ? 1 : 0;
}

/* No C++ exception leaves the library: this export and those after it allocate, and each
 * answers -1 for what it catches. */
int QVKITFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags)
{
    if (path == nullptr || key == nullptr || value == nullptr || size <= 0 || flags != 0)
        return -1;
    try {
        std::string found;
        int result = FileValue(path, key, &found);
        if (result != 1)
            return result;
        size_t copy = found.size() < static_cast<size_t>(size) - 1 ? found.size()
                                                                   : static_cast<size_t>(size) - 1;
        memcpy(value, found.data(), copy);
        value[copy] = '\0';
        return 1;
    } catch (...) {
        return -1;
    }
}

int QVKITFileCheckKeyValue(const char *path, const char *key, const char *value, int mode)
{
    if (path == nullptr || key == nullptr || value == nullptr)
        return -1;
    try {
        std::string found;
        int result = FileValue(path, key, &found);
        if (result != 1)
            return result;
        if (found.size() != strlen(value))
            return 0;
        bool same = mode == 0 ? memcmp(found.data(), value, found.size()) == 0
                              : strncasecmp(found.data(), value, found.size()) == 0;
        return same ? 1 : 0;
    } catch (...) {
        return -1;
    }
}

int QVKITFileSetKeyValue(const char *path, const char *key, const char *value, const char *format)
{
    if (path == nullptr || key == nullptr || value == nullptr || format == nullptr ||
        !KeyIsWritable(key) || !ValueIsWritable(value))
        return -1;
    try {
        std::string line;
        if (!FormatLine(format, key, value, &line))
            return -1;
        if (line.size() > kMaxLine) {
            errno = EMSGSIZE; /* the reader would pass over it, and the key stay unset */
            return -1;
        }
        return ReplaceUnderLock(
            path, [&](int old, int out) { return CopyWithLine(old, out, key, line); });
    } catch (...) {
        return -1;
    }
}

int QVKITFileReplace(const char *path, const char *data, size_t len)
{
    if (path == nullptr || data == nullptr)
        return -1;
    try {
        return ReplaceUnderLock(path, [&](int, int out) { return WriteAll(out, data, len); });
    } catch (...) {
        return -1;
    }
}
