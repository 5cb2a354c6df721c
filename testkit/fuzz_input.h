// fuzz_input.h - splitting one fuzzer input into the several texts a target needs.
#pragma once

#include <iconv.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// Replaces the file at path with text; a target that cannot even do that stops.
inline void WriteWhole(const char *path, const std::string &text)
{
    FILE *file = fopen(path, "w");
    if (file == nullptr)
        abort();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Reads texts off the input in turn: each is the bytes up to the next NUL (or the end).
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size)
        : at_(reinterpret_cast<const char *>(data)), end_(at_ + size)
    {}

    std::string Next()
    {
        const char *start = at_;
        while (at_ < end_ && *at_ != '\0')
            at_++;
        std::string text(start, static_cast<size_t>(at_ - start));
        if (at_ < end_)
            at_++;
        return text;
    }

    // The first byte left (0 at the end), taken off the input.
    unsigned char Byte() { return at_ < end_ ? static_cast<unsigned char>(*at_++) : 0; }

private:
    const char *at_;
    const char *end_;
};

// Whether text is UTF-8 (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF), as
// the C library's own converter decides it: an oracle written apart from the code it checks,
// so that it does not share that code's faults.
inline bool IsValidUtf8(const std::string &text)
{
    iconv_t to_utf32 = iconv_open("UTF-32LE", "UTF-8");
    if (to_utf32 == reinterpret_cast<iconv_t>(-1))
        abort();
    std::string in = text, out(4 * text.size() + 4, '\0');
    char *in_at = &in[0], *out_at = &out[0];
    size_t in_left = in.size(), out_left = out.size();
    size_t converted = iconv(to_utf32, &in_at, &in_left, &out_at, &out_left);
    iconv_close(to_utf32);
    return converted != static_cast<size_t>(-1) && in_left == 0;
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);      \
            abort();                                                                               \
        }                                                                                          \
    } while (0)
