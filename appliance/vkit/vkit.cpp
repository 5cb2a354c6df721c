/* vkit.cpp - trimming and key/value settings files. */
#include "vkit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

/* The line [line, end) as a setting of key: on true, the value's bounds. */
bool LineValue(const char *line, const char *end, const char *key, size_t key_len,
               const char **value_at, size_t *value_len)
{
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

/* Finds the first line of key; on true sets the line's bounds (its line feed excluded) too. */
bool FindKey(const char *text, size_t len, const char *key, const char **line_at,
             const char **line_end, const char **value_at, size_t *value_len)
{
    size_t key_len = strlen(key);
    const char *end = text + len;
    for (const char *line = text; line < end;) {
        const char *nl = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *stop = nl ? nl : end;
        if (LineValue(line, stop, key, key_len, value_at, value_len)) {
            *line_at = line;
            *line_end = stop;
            return true;
        }
        line = stop + 1;
    }
    return false;
}

/* Reads the whole file into *text. Returns 0, -1 on failure with errno set. */
int ReadWhole(const char *path, std::string *text)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result = 0;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        text->reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = -1;
        if (n <= 0)
            break;
        text->append(chunk, static_cast<size_t>(n));
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

/* Finds key's value in the file: 1 found (into *value), 0 absent or no file, -1 failure. */
int FileValue(const char *path, const char *key, std::string *value)
{
    std::string text;
    if (ReadWhole(path, &text) != 0)
        return errno == ENOENT ? 0 : -1;
    const char *at;
    size_t len;
    if (!QVKITKeyValueFind(text.data(), text.size(), key, &at, &len))
        return 0;
    value->assign(at, len);
    return 1;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool KeyIsWritable(const char *key)
{
    if (*key == '\0')
        return false;
    for (const char *p = key; *p; p++) {
        if (*p == '=' || IsSpace(*p) || IsControl(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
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

std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

/* Replaces the file at path with content: temporary file, fsync, rename, fsync of the folder. */
int ReplaceFile(const std::string &path, const std::string &content, const struct stat *old)
{
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool ok = fchmod(fd, old ? (old->st_mode & 07777) : 0644) == 0;
    if (ok && old && (old->st_uid != geteuid() || old->st_gid != getegid()))
        (void)!fchown(fd, old->st_uid, old->st_gid);
    ok = ok && WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return -1;
    }
    int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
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
    const char *line_at, *line_end;
    if (*key == '\0')
        return 0;
    return FindKey(text, len, key, &line_at, &line_end, value_at, value_len) ? 1 : 0;
}

int QVKITFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags)
{
    if (path == nullptr || key == nullptr || value == nullptr || size <= 0 || flags != 0)
        return -1;
    std::string found;
    int result = FileValue(path, key, &found);
    if (result != 1)
        return result;
    size_t copy = found.size() < static_cast<size_t>(size) - 1 ? found.size()
                                                               : static_cast<size_t>(size) - 1;
    memcpy(value, found.data(), copy);
    value[copy] = '\0';
    return 1;
}

int QVKITFileCheckKeyValue(const char *path, const char *key, const char *value, int mode)
{
    if (path == nullptr || key == nullptr || value == nullptr)
        return -1;
    std::string found;
    int result = FileValue(path, key, &found);
    if (result != 1)
        return result;
    if (found.size() != strlen(value))
        return 0;
    bool same = mode == 0 ? memcmp(found.data(), value, found.size()) == 0
                          : strncasecmp(found.data(), value, found.size()) == 0;
    return same ? 1 : 0;
}

int QVKITFileSetKeyValue(const char *path, const char *key, const char *value, const char *format)
{
    if (path == nullptr || key == nullptr || value == nullptr || format == nullptr ||
        !KeyIsWritable(key) || !ValueIsWritable(value))
        return -1;
    std::string line;
    if (!FormatLine(format, key, value, &line))
        return -1;

    std::string lock_path = std::string(path) + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return -1;
    int result = -1;
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text;
    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (ReadWhole(path, &text) == 0 || (!exists && errno == ENOENT)) {
        const char *line_at, *line_end, *value_at;
        size_t value_len;
        std::string content;
        if (FindKey(text.data(), text.size(), key, &line_at, &line_end, &value_at, &value_len)) {
            /* The new line brings its own line feed: drop the old one, if it had one. */
            const char *rest = line_end < text.data() + text.size() ? line_end + 1 : line_end;
            content.append(text.data(), static_cast<size_t>(line_at - text.data()));
            content.append(line);
            content.append(rest, static_cast<size_t>(text.data() + text.size() - rest));
        } else {
            content = text;
            if (!content.empty() && content.back() != '\n')
                content.push_back('\n');
            content.append(line);
        }
        result = ReplaceFile(path, content, exists ? &st : nullptr);
    }
    flock(lock, LOCK_UN);
    close(lock);
    return result;
}
