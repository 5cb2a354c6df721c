// lighttpd_conf.h - the instance's lighttpd configuration template made into a configuration for
// a web root, as the end-to-end tests and the benchmarks run it: on 127.0.0.1:8080, with a
// plain password file. Header-only and without GoogleTest, so that the benchmarks share it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The template at template_path with its words replaced: @ROOT@ by root, @PORT@ by 8080 and
// @AUTH_BACKEND@ by plain (ROOT/passwords then holds NAME:PASSWORD lines). Empty when the
// template cannot be read.
inline std::string LighttpdConf(const std::string &template_path, const std::string &root)
{
    std::ifstream file(template_path);
    std::stringstream text;
    text << file.rdbuf();
    std::string conf = text.str();
    const std::pair<std::string, std::string> words[] = {
        {"@ROOT@", root}, {"@PORT@", "8080"}, {"@AUTH_BACKEND@", "plain"}};
    for (const auto &word : words) {
        for (size_t at; (at = conf.find(word.first)) != std::string::npos;)
            conf.replace(at, word.first.size(), word.second);
    }
    return conf;
}

}  // namespace testsupport
