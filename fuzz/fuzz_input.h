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
        : at_(reinterpret_cast<const char *>(data)), end_(at_ + size) {}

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
    unsigned char Byte()
    {
        return at_ < end_ ? static_cast<unsigned char>(*at_++) : 0;
    }

private:
    const char *at_;
    const char *end_;
};

#define FUZZ_CHECK(condition)                                                     \
    do {                                                                          \
        if (!(condition)) {                                                       \
            fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, \
                    __LINE__);                                                    \
            abort();                                                              \
        }                                                                         \
    } while (0)
