// files.h - whole files written and read by the tests.
#pragma once

#include <string>

namespace testsupport {

// Writes text to path, replacing it; fails the test when it cannot.
void WriteFile(const std::string &path, const std::string &text);
// The file's bytes, or "<absent>".
std::string ReadFile(const std::string &path);

}  // namespace testsupport
