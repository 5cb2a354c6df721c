// smb_lines.cpp - words, folding and logical lines of smb.conf (see smb_lines.h).
#include "smb_lines.h"

namespace smbconf {

// Whether text is word (lower case, no white space) when letter case and white space anywhere
// do not count: how Samba compares the names [global] and [printers] and the boolean words.
bool IsWord(Span text, const char *word)
{
    const char *p = text.at, *end = text.end();
    for (;; word++, p++) {
        while (p < end && (IsBlank(*p) || *p == '\n'))
            p++;
        if (p == end || *word == '\0')
            return p == end && *word == '\0';
        if (LowerAscii(*p) != *word)
            return false;
    }
}

// Whether a and b are equal when letter case does not count: how sections are named.
bool SameName(const char *a, size_t a_len, const char *b, size_t b_len)
{
    if (a_len != b_len)
        return false;
    for (size_t i = 0; i < a_len; i++) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// The first blank from p on, or end. Four bytes at a time while none is below '!' (a word holds
// a byte below n <= 128 exactly when (word - n * 0x01010101) & ~word & 0x80808080 is not 0).
const char *FindBlank(const char *p, const char *end)
{
    for (; end - p >= 4; p += 4) {
        uint32_t word;
        memcpy(&word, p, sizeof word);
        if (((word - 0x21212121u) & ~word & 0x80808080u) != 0)
            break;
    }
    while (p < end && !IsBlank(*p))
        p++;
    return p;
}

namespace {

// Where a physical line that goes on on the next one is cut: at its last non-blank character
// when that is a backslash, and only when a line feed follows (a backslash as a file's last byte
// stays); npos for a line that does not go on.
size_t ContinuationAt(const PhysicalLine &line)
{
    size_t at = line.text.len;
    while (at > 0 && IsBlank(line.text.at[at - 1]))
        at--;
    return line.ended && at > 0 && line.text.at[at - 1] == '\\' ? at - 1 : std::string::npos;
}

}  // namespace

// The next logical line into *line, valid until the next call, joined in *joined where it goes
// on over several physical lines: the backslash of each and the blanks after it dropped, nothing
// else (the next line's own blanks are kept). A line's leading blanks are dropped; a comment
// (first non-blank '#' or ';') ends at its own line feed, whatever precedes it; a NUL byte ends
// the line's text. Empty lines and comments are passed over. 1, 0 at the end, -1 on a read error.
int NextLogicalLine(PhysicalLines *lines, std::string *joined, Span *line)
{
    for (;;) {
        PhysicalLine physical;
        int got = lines->Next(&physical);
        if (got <= 0)
            return got;
        while (physical.text.len > 0 && IsBlank(*physical.text.at)) {
            physical.text.at++;
            physical.text.len--;
        }
        Span text = physical.text;
        if (text.len == 0 || *text.at == '#' || *text.at == ';')
            continue;
        const char *nul = physical.nul;
        size_t cut = ContinuationAt(physical);
        if (cut != std::string::npos) {
            joined->assign(text.at, cut);
            while (cut != std::string::npos) {
                got = lines->Next(&physical);
                if (got < 0)
                    return -1;
                if (got == 0)
                    break;
                cut = ContinuationAt(physical);
                joined->append(physical.text.at,
                               cut == std::string::npos ? physical.text.len : cut);
            }
            text = Span{joined->data(), joined->size()};
            nul = static_cast<const char *>(memchr(text.at, '\0', text.len));
        }
        if (nul != nullptr)
            text.len = static_cast<size_t>(nul - text.at);
        if (text.len == 0)
            continue;
        *line = text;
        return 1;
    }
}

}  // namespace smbconf
