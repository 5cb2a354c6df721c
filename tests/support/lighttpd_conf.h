// lighttpd_conf.h - the instance's lighttpd configuration template made into a configuration for
// a web root, as the end-to-end tests and the benchmarks run it: on 127.0.0.1:8080, with a
// plain password file. Header-only and without GoogleTest, so that the benchmarks share it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// text with the template words replaced: @ROOT@ by root, @PORT@ by 8080, @AUTH_BACKEND@ by plain
// (ROOT/passwords then holds NAME:PASSWORD lines), and the front door's: no names but the
// loopback ones, five failed sign-ins in a row, a wait of two seconds, twenty failed sign-ins of
// all clients together in that time, the records in ROOT/sign-ins.
inline std::string ReplaceTemplateWords(std::string text, const std::string &root)
{
    const std::pair<std::string, std::string> words[] = {{"@RECORDS@", root + "/sign-ins"},
                                                         {"@ROOT@", root},
                                                         {"@PORT@", "8080"},
                                                         {"@AUTH_BACKEND@", "plain"},
                                                         {"@NAMES_FILE@", ""},
                                                         {"@NAMES@", ""},
                                                         {"@GUESSES@", "5"},
                                                         {"@WAIT@", "2"},
                                                         {"@BUDGET@", "20"}};
    for (const auto &word : words) {
        for (size_t at; (at = text.find(word.first)) != std::string::npos;)
            text.replace(at, word.first.size(), word.second);
    }
    return text;
}

inline std::string ReadWhole(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The configuration of the template at template_path for root, empty when the template cannot
// be read; and, beside it in root, the front door script it runs, made of front_door.lua.in
// beside the template.
inline std::string LighttpdConf(const std::string &template_path, const std::string &root)
{
    std::string folder = template_path.substr(0, template_path.rfind('/') + 1);
    std::ofstream(root + "/front_door.lua")
        << ReplaceTemplateWords(ReadWhole(folder + "front_door.lua.in"), root);
    return ReplaceTemplateWords(ReadWhole(template_path), root);
}

}  // namespace testsupport
