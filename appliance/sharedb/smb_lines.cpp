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

// The rest of a logical line whose first physical line is *first, its leading blanks dropped:
// joined in *joined where it goes on, cut at its first NUL byte, into *line. 1, or -1 on a read
// error.
int FinishLogicalLine(PhysicalLines *lines, const PhysicalLine &first, std::string *joined,
                      Span *line)
{
    Span text = first.text;
    const char *nul = first.nul;
    size_t cut = ContinuationAt(first);
    if (cut != std::string::npos) {
        joined->assign(text.at, cut);
        PhysicalLine physical;
        while (cut != std::string::npos) {
            int got = lines->Next(&physical);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            cut = ContinuationAt(physical);
            joined->append(physical.text.at, cut == std::string::npos ? physical.text.len : cut);
        }
        text = Span{joined->data(), joined->size()};
        nul = static_cast<const char *>(memchr(text.at, '\0', text.len));
    }
    if (nul != nullptr)
        text.len = static_cast<size_t>(nul - text.at);
    *line = text;
    return 1;
}

}  // namespace

int TakeOddLine(PhysicalLines *lines, PhysicalLine *first, std::string *joined, Span *line)
{
    const char *p = first->text.at, *end = first->text.end();
    while (p < end && IsBlank(*p))
        p++;
    if (p == end || *p == '#' || *p == ';') {
        *line = Span{p, 0};
        return 1;
    }
    first->text = Span{p, static_cast<size_t>(end - p)};
    return FinishLogicalLine(lines, *first, joined, line);
}

}  // namespace smbconf
