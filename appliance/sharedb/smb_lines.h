// smb_lines.h - smb.conf's bytes as Samba's reader sees them, for the share database: blanks and
// words compared as Samba compares them, text folded as Samba folds it, and a file read into
// logical lines, a chunk at a time, under one budget for every file of a reading. Internal to
// the share database: nothing here is exported.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace smbconf {

// ---- Characters and words -----------------------------------------------------------------

// What a byte is to the reading of a line: a blank, the white space but the line feed, which ends
// a line (what Samba's reading folds and trims); the first non-blank byte of a line that holds
// no parameter or header (its line feed, or a comment's '#' or ';'); and the last byte of a line
// that may go on on the next (a blank or a backslash).
struct ByteKinds {
    enum : unsigned char { kBlank = 1, kNoLine = 2, kMayGoOn = 4 };
    unsigned char of[256];
    constexpr ByteKinds() : of()
    {
        for (unsigned char c : {' ', '\t', '\r', '\v', '\f'})
            of[c] = kBlank | kMayGoOn;
        of[static_cast<unsigned char>('\\')] = kMayGoOn;
        for (unsigned char c : {'\n', '#', ';'})
            of[c] = kNoLine;
    }
    bool Is(char c, unsigned char kind) const
    {
        return (of[static_cast<unsigned char>(c)] & kind) != 0;
    }
};
constexpr ByteKinds kByteKinds;

inline bool IsBlank(char c)
{
    return kByteKinds.Is(c, ByteKinds::kBlank);
}

inline char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A run of bytes inside a buffer that outlives it.
struct Span {
    const char *at;
    size_t len;
    const char *end() const { return at + len; }
};

// Whether text is word (lower case, no white space) when letter case and white space anywhere
// do not count: how Samba compares the names [global] and [printers] and the boolean words.
bool IsWord(Span text, const char *word);

// Whether a and b are equal when letter case does not count: how sections are named.
bool SameName(const char *a, size_t a_len, const char *b, size_t b_len);

// The byte of a word read from p that the lowest of the bits 0x80808080 set in found stands for.
// That bit is exact in the masks below, whose borrows run only upwards: on a little-endian
// machine it names the byte, elsewhere the bytes are looked at one by one.
template <class ByteTest>
inline const char *FirstFound(const char *p, uint32_t found, ByteTest is)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)is;
    return p + __builtin_ctz(found) / 8;
#else
    (void)found;
    while (!is(*p))
        p++;
    return p;
#endif
}

// The first byte from p on that is, or end: four bytes a step, in_word giving the bits
// 0x80808080 of the bytes of a word that may be; the last bytes in the last four, whose first
// ones were looked at already. Inline, for the few dozen bytes where a call of memchr costs more
// than its search.
template <class WordTest, class ByteTest>
inline const char *FindFour(const char *p, const char *end, WordTest in_word, ByteTest is)
{
    const char *start = p;
    for (; end - p >= 4; p += 4) {
        uint32_t word;
        memcpy(&word, p, sizeof word);
        if (uint32_t found = in_word(word))
            return FirstFound(p, found, is);
    }
    if (p == end)
        return end;
    if (end - start >= 4) {
        const char *last = end - 4;
        uint32_t word;
        memcpy(&word, last, sizeof word);
        uint32_t found = in_word(word);
        return found != 0 ? FirstFound(last, found, is) : end;
    }
    while (p < end && !is(*p))
        p++;
    return p;
}

// A word holds a byte below n (at most 128) exactly when (word - n * 0x01010101) & ~word &
// 0x80808080 is not 0, and the byte c exactly when word ^ c * 0x01010101 holds one below 1.
inline uint32_t BytesBelow(uint32_t word, unsigned char n)
{
    return (word - n * 0x01010101u) & ~word & 0x80808080u;
}
inline uint32_t BytesOf(uint32_t word, char c)
{
    return BytesBelow(word ^ (static_cast<unsigned char>(c) * 0x01010101u), 1);
}

// The first byte below n (at most 128) from p on, or end.
inline const char *FindBelow(const char *p, const char *end, unsigned char n)
{
    return FindFour(
        p, end, [n](uint32_t word) { return BytesBelow(word, n); },
        [n](char b) { return static_cast<unsigned char>(b) < n; });
}

// The first byte from p on that is c or below n (at most 128), or end.
inline const char *FindByteOrBelow(const char *p, const char *end, char c, unsigned char n)
{
    return FindFour(
        p, end, [c, n](uint32_t word) { return BytesOf(word, c) | BytesBelow(word, n); },
        [c, n](char b) { return b == c || static_cast<unsigned char>(b) < n; });
}

// The first c from p on among a few bytes, or end.
inline const char *FindByteNear(const char *p, const char *end, char c)
{
    return FindFour(
        p, end, [c](uint32_t word) { return BytesOf(word, c); }, [c](char b) { return b == c; });
}

// The first blank from p on, or end.
inline const char *FindBlank(const char *p, const char *end)
{
    for (;; p++) {
        p = FindBelow(p, end, '!');  // every blank is below '!'
        if (p == end || IsBlank(*p))
            return p;
    }
}

// The first c from p on, or end.
inline const char *FindByte(const char *p, const char *end, char c)
{
    const char *found = static_cast<const char *>(memchr(p, c, static_cast<size_t>(end - p)));
    return found != nullptr ? found : end;
}

// Whether text may be word by IsWord: its first byte is the word's or a blank. Most names part
// here, before any call.
inline bool MayBeWord(Span text, const char *word)
{
    return text.len > 0 && (LowerAscii(text.at[0]) == word[0] || IsBlank(text.at[0]));
}

// text without the blanks at its ends.
inline Span Trimmed(Span text)
{
    const char *p = text.at, *end = text.end();
    while (p < end && IsBlank(*p))
        p++;
    while (end > p && IsBlank(end[-1]))
        end--;
    return Span{p, static_cast<size_t>(end - p)};
}

// Appends text to out as Samba folds it: each run of blanks is its first blank; with trim, the
// blanks at both ends are dropped.
template <class Text>
void AppendFolded(Span text, bool trim, Text *out)
{
    if (trim)
        text = Trimmed(text);
    const char *p = text.at, *end = text.end();
    while (p < end) {
        const char *blank = FindBlank(p, end);
        out->append(p, static_cast<size_t>(blank - p));
        if (blank == end)
            break;
        out->push_back(*blank);
        for (p = blank + 1; p < end && IsBlank(*p);)
            p++;
    }
}

// ---- Physical lines -----------------------------------------------------------------------

// Every file of one reading, includes counted, shares these bounds, so that the work of a
// reading is bounded by what it reads whatever the files say.
constexpr size_t kMaxReadBytes = 16 * 1024 * 1024;
constexpr unsigned kMaxReadFiles = 4096;
constexpr size_t kChunk = 64 * 1024;

struct ReadBudget {
    size_t bytes_left = kMaxReadBytes;
    unsigned files_left = kMaxReadFiles;

    bool TakeFile()
    {
        if (files_left == 0)
            return false;
        files_left--;
        return true;
    }
    bool TakeBytes(size_t n)
    {
        if (n > bytes_left)
            return false;
        bytes_left -= n;
        return true;
    }
};

// A physical line: its text without its line feed, whether a line feed ended it (a file's last
// line may have none), and its first NUL byte, if any.
struct PhysicalLine {
    Span text;
    bool ended;
    const char *nul;
};

// The physical lines of a text held by the caller or of an open file; a file is read a chunk at
// a time, its buffer as large as its longest line needs, so that no file is held whole.
class PhysicalLines {
public:
    PhysicalLines(const char *text, size_t len) : data_(text), end_(text + len), eof_(true)
    {
        FindNul();
    }

    // Over the file open at fd (of size bytes), which it closes.
    PhysicalLines(int fd, size_t size, ReadBudget *budget)
        : fd_(fd), budget_(budget), buffer_(size < kChunk ? size + 1 : kChunk)
    {
        data_ = end_ = nul_ = buffer_.data();
    }
    ~PhysicalLines()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PhysicalLines(const PhysicalLines &) = delete;
    PhysicalLines &operator=(const PhysicalLines &) = delete;

    // Takes the next line when it is a header as most are, "[NAME]" and its line feed, NAME
    // without a blank or NUL: NAME into *name, valid until the next call. Its line feed is then
    // found with its ']', without a search of its own.
    bool TakePlainHeader(Span *name)
    {
        if (data_ == end_ || *data_ != '[')
            return false;
        const char *close = FindByteOrBelow(data_ + 1, end_, ']', '!');
        if (end_ - close < 2 || *close != ']' || close[1] != '\n')
            return false;
        *name = Span{data_ + 1, static_cast<size_t>(close - data_ - 1)};
        data_ = close + 2;  // the line holds no NUL: nul_, at or after it, is at or after data_
        return true;
    }

    // The next line, its line feed left out, into *line, valid until the next call. 1 for a
    // line, 0 at the end, -1 when the file cannot be read or the budget is spent.
    int Next(PhysicalLine *line)
    {
        for (;;) {
            const char *line_end =
                static_cast<const char *>(memchr(data_, '\n', static_cast<size_t>(end_ - data_)));
            if (line_end != nullptr)
                return Take(line, line_end, true);
            if (eof_)
                return data_ == end_ ? 0 : Take(line, end_, false);
            if (!Fill())
                return -1;
        }
    }

private:
    // The line from data_ to line_end into *line, and the buffer past it.
    int Take(PhysicalLine *line, const char *line_end, bool ended)
    {
        line->text = Span{data_, static_cast<size_t>(line_end - data_)};
        line->ended = ended;
        line->nul = nullptr;
        data_ = ended ? line_end + 1 : line_end;
        if (nul_ < line_end) {
            line->nul = nul_;
            FindNul();
        }
        return 1;
    }

    // The first NUL byte from data_ on into nul_, or end_: a file rarely holds one, so that one
    // search answers for the lines of a whole chunk.
    void FindNul()
    {
        nul_ = static_cast<const char *>(memchr(data_, '\0', static_cast<size_t>(end_ - data_)));
        if (nul_ == nullptr)
            nul_ = end_;
    }

    // Moves the part line to the buffer's start and reads more after it.
    bool Fill()
    {
        size_t kept = static_cast<size_t>(end_ - data_);
        memmove(buffer_.data(), data_, kept);
        if (kept == buffer_.size())
            buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
        ssize_t got = read(fd_, buffer_.data() + kept, buffer_.size() - kept);
        if (got < 0 || !budget_->TakeBytes(static_cast<size_t>(got)))
            return false;
        eof_ = got == 0;
        data_ = buffer_.data();
        end_ = data_ + kept + static_cast<size_t>(got);
        FindNul();
        return true;
    }

    int fd_ = -1;
    ReadBudget *budget_ = nullptr;
    std::vector<char> buffer_;
    const char *data_;
    const char *end_;
    const char *nul_;  // the first NUL byte from data_ on, or end_
    bool eof_ = false;
};

// ---- Logical lines ------------------------------------------------------------------------

// The logical line that starts with *first, a line that may go on, holds a NUL or is the file's
// last without a line feed, into *line (see NextLogicalLine), which is empty for a line that
// holds nothing. 1, or -1 on a read error.
int TakeOddLine(PhysicalLines *lines, PhysicalLine *first, std::string *joined, Span *line);

// What NextLogicalLine answers for a header taken by PhysicalLines::TakePlainHeader.
constexpr int kPlainHeader = 2;

// The next logical line into *line, valid until the next call, joined in *joined where it goes
// on over several physical lines: the backslash of each and the blanks after it dropped, nothing
// else (the next line's own blanks are kept). A line's leading blanks are dropped; a comment
// (first non-blank '#' or ';') ends at its own line feed, whatever precedes it; a NUL byte ends
// the line's text. Empty lines and comments are passed over. 1, 0 at the end, -1 on a read error.
// Most lines neither go on nor hold a NUL, and are taken here as they stand, inline in the
// caller's loop: a call a line costs as much as the rest of the line's reading. kPlainHeader in
// place of 1 for a header whose name holds no blank (see TakePlainHeader): then *line is its
// name.
[[gnu::always_inline]] inline int NextLogicalLine(PhysicalLines *lines, std::string *joined,
                                                  Span *line)
{
    if (lines->TakePlainHeader(line))
        return kPlainHeader;
    PhysicalLine physical;
    int got;
    while ((got = lines->Next(&physical)) > 0) {
        const char *p = physical.text.at, *end = physical.text.end();
        if (physical.ended && physical.nul == nullptr) {
            // The line feed at end stops the search for the first non-blank byte.
            while (IsBlank(*p))
                p++;
            if (kByteKinds.Is(*p, ByteKinds::kNoLine))
                continue;
            if (!kByteKinds.Is(end[-1], ByteKinds::kMayGoOn)) {
                *line = Span{p, static_cast<size_t>(end - p)};
                return 1;
            }
        }
        if (TakeOddLine(lines, &physical, joined, line) < 0)
            return -1;
        if (line->len > 0)
            return 1;
    }
    return got;
}

}  // namespace smbconf
