// ini_reader.cpp - smb.conf's logical lines, headers and parameters (see ini_reader.h).
#include "ini_reader.h"

#include <string.h>

namespace ini {
namespace {

// Folds len bytes at text in place, each run of blanks its first blank: the new length.
size_t Fold(char *text, size_t len)
{
    size_t kept = 0;
    bool after_blank = false;
    for (size_t i = 0; i < len; i++) {
        bool blank = IsBlank(text[i]);
        if (!(blank && after_blank))
            text[kept++] = text[i];
        after_blank = blank;
    }
    return kept;
}

// The text from at to end without the blanks at its ends.
std::string_view Trimmed(const char *at, const char *end)
{
    while (at < end && IsBlank(*at))
        at++;
    while (end > at && IsBlank(end[-1]))
        end--;
    return std::string_view(at, static_cast<size_t>(end - at));
}

// Where a physical line from at to its line feed is cut when it goes on on the next line: at its
// last non-blank byte when that is a backslash; null when it does not go on (a line without a
// line feed, the text's last, never does).
char *ContinuationAt(char *at, char *line_end, const char *text_end)
{
    if (line_end == text_end)
        return nullptr;
    char *last = line_end;
    while (last > at && IsBlank(last[-1]))
        last--;
    return last > at && last[-1] == '\\' ? last - 1 : nullptr;
}

// One logical line, its leading blanks dropped and never empty: a header or a parameter.
bool TakeLine(char *line, size_t len, Handler *handler)
{
    char *end = line + len;
    if (*line == '[') {
        char *close = static_cast<char *>(memchr(line + 1, ']', len - 1));
        if (close == nullptr)
            return false;
        size_t name_len = Fold(line + 1, static_cast<size_t>(close - line - 1));
        return name_len > 0 && handler->Section(std::string_view(line + 1, name_len));
    }
    char *equals = static_cast<char *>(memchr(line, '=', len));
    if (equals == nullptr)
        return true;
    std::string_view name = Trimmed(line, equals);
    if (name.empty())
        return false;
    std::string_view value = Trimmed(equals + 1, end);
    char *value_at = const_cast<char *>(value.data());
    return handler->Parameter(name, std::string_view(value_at, Fold(value_at, value.size())));
}

}  // namespace

bool Read(char *text, size_t len, Handler *handler)
{
    char *const text_end = text + len;
    char *p = text;
    while (p < text_end) {
        char *line_end = static_cast<char *>(memchr(p, '\n', static_cast<size_t>(text_end - p)));
        if (line_end == nullptr)
            line_end = text_end;
        while (p < line_end && IsBlank(*p))
            p++;
        if (p == line_end || *p == '#' || *p == ';') {
            p = line_end + (line_end < text_end);
            continue;
        }
        // The logical line is gathered at its start: what it drops makes room as it goes.
        char *line = p, *joined = p;
        for (char *at = p;;) {
            char *cut = ContinuationAt(at, line_end, text_end);
            char *piece_end = cut != nullptr ? cut : line_end;
            memmove(joined, at, static_cast<size_t>(piece_end - at));
            joined += piece_end - at;
            at = line_end + (line_end < text_end);
            if (cut == nullptr || at == text_end) {
                p = at;
                break;
            }
            line_end = static_cast<char *>(memchr(at, '\n', static_cast<size_t>(text_end - at)));
            if (line_end == nullptr)
                line_end = text_end;
        }
        char *nul = static_cast<char *>(memchr(line, '\0', static_cast<size_t>(joined - line)));
        size_t line_len = static_cast<size_t>((nul != nullptr ? nul : joined) - line);
        if (line_len > 0 && !TakeLine(line, line_len, handler))
            return false;
    }
    return true;
}

}  // namespace ini
