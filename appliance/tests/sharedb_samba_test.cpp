// sharedb_samba_test.cpp - the share database against Samba's own reading of smb.conf.
//
// Each case file is given to testparm (Samba's parser, from samba-common-bin) and to ours; the
// share lists, name to path, must agree. testparm -s -v prints the file as Samba has understood
// it: [global] with every parameter, each share with those that differ from [global]'s; what smbd then does at connection time is applied to
// its output here, independently of the parser under test: a share without a path takes
// [global]'s, one pair of quotes is taken off, %S is the share's name, a path with another
// substitution or not absolute is no share, nor is an unavailable one. [homes] and [printers]
// are no shares of a fixed path for either side. A file that testparm refuses must be refused.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "sharedb.h"

namespace {

using Shares = std::vector<std::string>;  // "name=path", in order; {"refused"} for a refused file

const char kCase[] = "/tmp/case/smb.conf";

void Write(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// What smbd makes of a section's path at connection time, or "" for no fixed path.
std::string ConnectionPath(std::string path, const std::string &name)
{
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    std::string out;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] != '%') {
            out.push_back(path[i]);
        } else if (i + 1 < path.size() && path[i + 1] == 'S') {
            out += name;
            i++;
        } else if (i + 1 < path.size()) {
            return "";
        } else {
            out.push_back('%');
        }
    }
    return out.empty() || out[0] != '/' ? "" : out;
}

// Samba's share list of the file at kCase, from testparm's dump of it.
Shares SambaShares()
{
    FILE *pipe = popen("testparm -s -v --suppress-prompt /tmp/case/smb.conf 2>/tmp/case/err", "r");
    std::string dump;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        dump.append(chunk, got);
    int status = pclose(pipe);
    std::ifstream err_file("/tmp/case/err");
    std::stringstream err;
    err << err_file.rdbuf();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        err.str().find("Error loading services") != std::string::npos)
        return {"refused"};
    // A section's parameter is dumped where it differs from [global]'s: a share without its own
    // line has [global]'s value (for "available" too, though a share never takes that from it).
    struct Dumped {
        std::string name, path;
        bool has_path = false, has_available = false, available = true;
    };
    std::vector<Dumped> sections;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[' && line.back() == ']') {
            sections.push_back(Dumped{line.substr(1, line.size() - 2), "", false, false, true});
        } else if (!sections.empty() && line.rfind("\tpath = ", 0) == 0) {
            sections.back().path = line.substr(8);
            sections.back().has_path = true;
        } else if (!sections.empty() && line.rfind("\tavailable = ", 0) == 0) {
            sections.back().available = line == "\tavailable = Yes";
            sections.back().has_available = true;
        }
    }
    std::string global_path;
    bool global_available = true;
    for (const Dumped &s : sections) {
        if (s.name == "global") {
            global_path = s.path;
            global_available = s.available;
        }
    }
    Shares shares;
    for (const Dumped &s : sections) {
        std::string kind = Lower(s.name);
        bool available = s.has_available ? s.available : global_available;
        if (kind == "global" || kind == "homes" || kind == "printers" || !available)
            continue;
        std::string path = ConnectionPath(s.has_path ? s.path : global_path, s.name);
        if (!path.empty())
            shares.push_back(s.name + "=" + path);
    }
    return shares;
}

Shares OurShares()
{
    std::vector<sharedb::ShareDef> defs;
    if (sharedb::LoadSmbConf(kCase, &defs) != 0)
        return {"refused"};
    Shares shares;
    for (const sharedb::ShareDef &d : defs)
        shares.push_back(d.name + "=" + d.path);
    return shares;
}

void PrepareCase(const std::string &conf,
                 const std::vector<std::pair<std::string, std::string>> &files)
{
    mkdir("/tmp/case", 0755);
    Write(kCase, conf);
    for (const auto &file : files)
        Write(file.first, file.second);
}

struct SambaCase {
    const char *name;
    std::string conf;
    Shares shares;                                                // what both must find
    std::vector<std::pair<std::string, std::string>> files = {};  // included files
};

void PrintTo(const SambaCase &c, std::ostream *os)
{
    *os << c.name;
}

class AsSambaReadsIt : public ::testing::TestWithParam<SambaCase> {};

TEST_P(AsSambaReadsIt, SharesAgreeWithTestparm)
{
    PrepareCase(GetParam().conf, GetParam().files);
    Shares ours = OurShares();
    EXPECT_EQ(ours, SambaShares()) << GetParam().conf;
    EXPECT_EQ(ours, GetParam().shares);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, AsSambaReadsIt, ::testing::Values(
    SambaCase{"Plain", "[Music]\npath = /srv/music\ncomment = Songs\n", {"Music=/srv/music"}},
    SambaCase{"Comments", "# [Old]\n; path = /x\n[Music]\n  # path = /wrong\npath=/srv/music\n",
              {"Music=/srv/music"}},
    SambaCase{"CommentEndingInBackslashEndsAtTheLine",
              "[A]\npath = /a\n# note \\\n[B]\npath = /b\n", {"A=/a", "B=/b"}},
    SambaCase{"Continuation", "[Music]\npath = /srv/\\\nmusic\n", {"Music=/srv/music"}},
    SambaCase{"ContinuationWithBlanks", "[Music]\npath = /srv/a \\  \n  b\n", {"Music=/srv/a b"}},
    SambaCase{"ContinuationSwallowsASectionHeader", "[A]\ncomment = x\\\n[B]\npath = /b\n", {"A=/b"}},
    SambaCase{"CaseInsensitiveNames", "[Music]\nPATH = /srv/music\n[GLOBAL]\nworkgroup = W\n",
              {"Music=/srv/music"}},
    SambaCase{"BlanksInParameterName", "[Music]\npa th = /srv/music\n", {"Music=/srv/music"}},
    SambaCase{"HomesAndPrintersAreNoShares",
              "[homes]\npath=/b\n[Printers]\npath=/c\nprintable = yes\n[x]\npath=/d\n", {"x=/d"}},
    SambaCase{"GlobalPathIsInherited", "[global]\npath = /srv/all\n[A]\ncomment = a\n[B]\npath = /b\n",
              {"A=/srv/all", "B=/b"}},
    SambaCase{"PathBeforeAnySectionIsGlobal", "path = /srv/all\n[A]\n", {"A=/srv/all"}},
    SambaCase{"GlobalsIsGlobal", "[globals]\npath = /g\n[A]\n", {"A=/g"}},
    SambaCase{"RelativePathIsNoShare", "[Rel]\npath = srv/rel\n", {}},
    SambaCase{"EmptyPathIsNoShare", "[E]\npath =\n[A]\npath = /a\n", {"A=/a"}},
    SambaCase{"LastDefinitionWins", "[Music]\npath=/old\npath = /srv/music\n", {"Music=/srv/music"}},
    SambaCase{"DirectoryIsPath", "[A]\ndirectory = /d\n[B]\npath = /p\ndirectory = /d2\n",
              {"A=/d", "B=/d2"}},
    SambaCase{"RepeatedSectionMerges", "[Music]\npath=/old\n[Video]\npath=/v\n[music]\npath=/new\n",
              {"Music=/new", "Video=/v"}},
    SambaCase{"QuotedPath", "[A]\npath = \"/srv/a\"\n[B]\npath = \"\"/srv/b\"\"\n", {"A=/srv/a"}},
    SambaCase{"BlanksInSectionNames", "[ Music ]\npath = /m\n[a   b]\npath = /ab\n[\tt\t]\npath = /t\n",
              {" Music =/m", "a b=/ab", "\tt\t=/t"}},
    SambaCase{"BlanksInsideAValue", "[A]\npath = /srv/a   b\n[B]\npath = /srv/a\t\tb\n[C]\npath = /srv/a\t b\n",
              {"A=/srv/a b", "B=/srv/a\tb", "C=/srv/a\tb"}},
    SambaCase{"TextAfterTheHeaderIsIgnored", "[A] ; note\npath = /a\n", {"A=/a"}},
    SambaCase{"LineWithoutEqualsIsPassedOver", "[A]\nnonsense\npath = /a\n", {"A=/a"}},
    SambaCase{"CrLfAndNoFinalNewline", "[A]\r\npath = /a\r\n[B]\r\npath=/b", {"A=/a", "B=/b"}},
    SambaCase{"Unavailable", "[Outer]\npath = /srv\n[Inner]\npath = /srv/in\navailable = no\n"
              "[Zero]\npath = /z\navailable = 0\n[On]\npath = /o\navailable = TRUE\n",
              {"Outer=/srv", "On=/o"}},
    SambaCase{"Copy", "[A]\npath = /a\ncomment = c\n[B]\ncopy = a\n[C]\npath = /c\ncopy = A\n",
              {"A=/a", "B=/a", "C=/c"}},
    SambaCase{"CopyTakesOnlyWhatIsNotSet", "[A]\npath = /a\n[B]\npath = /b\ncopy = A\n", {"A=/a", "B=/b"}},
    SambaCase{"CopyThenOverride", "[A]\npath = /a\n[B]\ncopy = A\npath = /b\n", {"A=/a", "B=/b"}},
    SambaCase{"CopyOfAnUnavailableShare", "[A]\npath = /a\navailable = no\n[B]\ncopy = A\n", {}},
    SambaCase{"ShareNameSubstitution", "[Music]\npath = /srv/%S/files\n", {"Music=/srv/Music/files"}},
    SambaCase{"ConnectionSubstitutionsGiveNoFixedPath",
              "[U]\npath = /home/%U\n[M]\npath = /m/%m\n[H]\npath = %H\n[A]\npath = /a\n", {"A=/a"}},
    SambaCase{"NulEndsAValue", std::string("[A]\npath = /a\0/b\n[B]\npath = /b\n", 31),
              {"A=/a", "B=/b"}},
    SambaCase{"Include", "[A]\npath = /a\ninclude = /tmp/case/more.conf\n[C]\npath = /c\n",
              {"A=/a", "B=/b", "C=/c"}, {{"/tmp/case/more.conf", "[B]\npath = /b\n"}}},
    SambaCase{"IncludeOfAMissingFileIsPassedOver", "[A]\npath = /a\ninclude = /tmp/case/none.conf\n",
              {"A=/a"}},
    SambaCase{"IncludeRegistryInGlobalReadsNothing", "[global]\ninclude = registry\n[A]\npath = /a\n",
              {"A=/a"}},
    SambaCase{"RefusedUnclosedSection", "[A]\npath = /a\n[B\npath = /b\n", {"refused"}},
    SambaCase{"RefusedEmptySectionName", "[]\npath = /a\n", {"refused"}},
    SambaCase{"RefusedLineWithoutName", "[A]\npath = /a\n=\n", {"refused"}},
    SambaCase{"RefusedBadBoolean", "[A]\npath = /a\navailable = maybe\n", {"refused"}},
    SambaCase{"RefusedCopyOfNothing", "[A]\ncopy = B\n[B]\npath = /b\n", {"refused"}},
    SambaCase{"RefusedCopyOfItself", "[A]\npath = /a\ncopy = a\n", {"refused"}},
    SambaCase{"RefusedRegistryOutsideGlobal", "[A]\npath = /a\ninclude = registry\n", {"refused"}}),
    testsupport::CaseName());
// clang-format on

// Generated files, from a fixed seed: sections and lines drawn from the forms above, so that the
// rules meet each other.
std::string GeneratedCase(std::mt19937 &random)
{
    const char *const names[] = {"Music",   " Music ", "music", "a  b",   "Video", "Public",
                                 "globals", "GLOBAL",  "homes", "Docs\t", "x"};
    const char *const lines[] = {"path = /srv/%N",
                                 "directory = /srv/%N/d",
                                 "path = \"/srv/%N\"",
                                 "path = /srv/%S",
                                 "path = /home/%U",
                                 "path = /srv/a   b",
                                 "path = /srv/a\t b",
                                 "path = rel/%N",
                                 "available = no",
                                 "available = yes",
                                 "available = 0",
                                 "comment = a comment",
                                 "comment = goes on \\",
                                 "# comment \\",
                                 "; comment",
                                 "copy = %P",
                                 "nonsense line",
                                 "path = /srv/\\",
                                 "  PATH   =   /srv/%N/up  ",
                                 "path =",
                                 "pa th = /srv/%N/sp"};
    std::string text;
    std::vector<std::string> defined;
    if (random() % 3 == 0)
        text += "path = /srv/global\n";
    int sections = 1 + static_cast<int>(random() % 5);
    for (int s = 0; s < sections; s++) {
        std::string name = names[random() % (sizeof names / sizeof names[0])];
        text += "[" + name + "]\n";
        int count = static_cast<int>(random() % 4);
        for (int l = 0; l < count; l++) {
            std::string line = lines[random() % (sizeof lines / sizeof lines[0])];
            size_t at;
            while ((at = line.find("%N")) != std::string::npos)
                line.replace(at, 2, std::to_string(s));
            if ((at = line.find("%P")) != std::string::npos) {
                if (defined.empty())
                    continue;
                line.replace(at, 2, defined[random() % defined.size()]);
            }
            text += line + "\n";
        }
        defined.push_back(name);
    }
    return text;
}

class Generated : public ::testing::TestWithParam<int> {};

// 8 shards of 50 files each; every shard makes its own files from its own seed.
TEST_P(Generated, SharesAgreeWithTestparm)
{
    std::mt19937 random(20261218u + static_cast<unsigned>(GetParam()));
    int agreed = 0;
    for (int i = 0; i < 50; i++) {
        std::string conf = GeneratedCase(random);
        PrepareCase(conf, {});
        Shares ours = OurShares(), samba = SambaShares();
        agreed += ours == samba;
        EXPECT_EQ(ours, samba) << "file:\n" << conf;
    }
    RecordProperty("agreed", agreed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Seeds, Generated, ::testing::Range(0, 8));
// clang-format on

}  // namespace
