// files.h - whole files written and read by the tests; header-only, so that the emulated
// appliance's own tests use it too.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// Writes text to path, replacing it; fails the test when it cannot.
inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

// The file's bytes, or "<absent>".
inline std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<absent>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace testsupport
