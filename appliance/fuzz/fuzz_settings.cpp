// fuzz_settings.cpp - the utility library stand-in's key/value reader and writer on arbitrary
// files, keys and values, with the line libtunecfg has it write (run inside
// testkit/isolate). Checks: a set that succeeds reads back the same value; a refused set
// leaves the file's bytes as they were; a set changes no other key's value.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "fuzz_input.h"
#include "vkit_file.h"

namespace {

const char kFile[] = "/tmp/settings.conf";
const char kLine[] = "%s=\"%s\"\n";

std::string Read(const char *path)
{
    std::string text;
    FILE *file = fopen(path, "r");
    if (file == nullptr)
        return text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    fclose(file);
    return text;
}

// The value of every key-like word that starts a line of text, as the reader sees it.
std::map<std::string, std::string> Values(const std::string &text)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) {
            size_t b = line.find_first_not_of(" \t\r");
            size_t e = line.find_last_not_of(" \t\r", eq - 1);
            if (b != std::string::npos && e != std::string::npos && b <= e) {
                std::string key = line.substr(b, e - b + 1);
                const char *at;
                size_t len;
                if (values.count(key) == 0 && key.find('\0') == std::string::npos &&
                    QVKITKeyValueFind(text.data(), text.size(), key.c_str(), &at, &len))
                    values[key] = std::string(at, len);
            }
        }
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    std::string file = input.Next();
    std::string key = input.Next();
    std::string value = input.Next();
    WriteWhole(kFile, file);
    std::map<std::string, std::string> before = Values(file);

    int result = QVKITFileSetKeyValue(kFile, key.c_str(), value.c_str(), kLine);
    std::string after_text = Read(kFile);
    if (result != 0) {
        FUZZ_CHECK(after_text == file);
        return 0;
    }
    std::string back(value.size() + 1, '\0');
    FUZZ_CHECK(
        QVKITFileGetKeyValue(kFile, key.c_str(), &back[0], static_cast<int>(back.size()), 0) == 1);
    FUZZ_CHECK(strcmp(back.c_str(), value.c_str()) == 0);
    FUZZ_CHECK(QVKITFileCheckKeyValue(kFile, key.c_str(), value.c_str(), 0) == 1);
    std::map<std::string, std::string> after = Values(after_text);
    for (const auto &kv : before) {
        if (kv.first == key)
            continue;
        auto found = after.find(kv.first);
        FUZZ_CHECK(found != after.end() && found->second == kv.second);
    }
    return 0;
}
