// files.cpp - whole files for the tests.
#include "files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testsupport {

// Moves whole files in binary mode, so that bytes pass unchanged; a failed assertion in WriteFile
// leaves only that function, and its caller goes on with the test already marked failed.
void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<absent>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace testsupport
