// fuzz_input.h - splitting one fuzzer input into the several texts a target needs.
#pragma once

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

// Whether text is UTF-8 (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF).
inline bool IsValidUtf8(const std::string &text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        size_t n;
        unsigned long cp;
        if (c < 0x80) {
            p++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) <= n)
            return false;
        for (size_t k = 1; k <= n; k++) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);      \
            abort();                                                                               \
        }                                                                                          \
    } while (0)
