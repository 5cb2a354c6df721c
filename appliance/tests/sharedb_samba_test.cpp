// sharedb_samba_test.cpp - the share database against Samba's own reading of smb.conf.
//
// Each case file is given to testparm (Samba's parser, from samba-common-bin) and to ours; the
// share lists, name to path, must agree. testparm -s -v prints the file as Samba has understood
// it: [global] with every parameter, each share with those that differ from [global]'s; what smbd then does at connection time is applied to
// its output here, independently of the parser under test: a share without a path takes
// [global]'s, one pair of quotes is taken off, %S is the share's name, a path with another
// substitution or not absolute is no share, nor is an unavailable one. [homes] (as smbd finds it:
// letter case not counting) and [printers] (as Samba finds it: white space not counting either)
// are no shares of a fixed path for either side. A file that testparm refuses must be refused.
// On every file, the lookup of a path in the file answers as a search of our share list does: the
// lookup is that search today (LoadSmbConf, then FindShareByPath), and this holds the endpoint's
// route to the list's, should either of them change.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "files.h"
#include "smb_conf.h"

namespace {

using Shares = std::vector<std::string>;  // "name=path", in order; {"refused"} for a refused file

const char kCase[] = "/tmp/case/smb.conf";

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// text in lower case without its white space: Samba compares [printers] (and [global]) so.
std::string Word(const std::string &text)
{
    std::string word;
    for (char c : text) {
        if (!isspace(static_cast<unsigned char>(c)))
            word.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
    return word;
}

// The bytes of a string literal, NUL bytes inside it included.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// What a failure shows of a file: its NUL bytes spelled out.
std::string Visible(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\0' ? std::string("<NUL>") : std::string(1, c);
    return out;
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
    // Nor is a path no folder can have: the kernel refuses one of PATH_MAX bytes or more.
    return out.empty() || out[0] != '/' || out.size() >= PATH_MAX ? "" : out;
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
    std::string err = testsupport::ReadFile("/tmp/case/err");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        err.find("Error loading services") != std::string::npos)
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
        bool available = s.has_available ? s.available : global_available;
        if (s.name == "global" || Lower(s.name) == "homes" || Word(s.name) == "printers" ||
            !available)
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

// Where the lookup in the file (the endpoint's route) answers other than a search of the share
// list for the text: each share's path, a path inside it, and a few fixed texts. Empty
// when they agree everywhere.
std::string LookupDisagreement()
{
    std::vector<sharedb::ShareDef> defs;
    bool loaded = sharedb::LoadSmbConf(kCase, &defs) == 0;
    std::vector<std::string> texts = {"/", "/a", "/srv/music/x", "/w", "/d/e"};
    for (const sharedb::ShareDef &d : defs) {
        texts.push_back(d.path);
        texts.push_back(d.path + "/in");
    }
    for (const std::string &text : texts) {
        sharedb::ShareDef found;
        int result = sharedb::FindShareInFile(kCase, text, &found);
        const sharedb::ShareDef *listed = loaded ? sharedb::FindShareByPath(defs, text) : nullptr;
        int expected = !loaded ? -1 : listed != nullptr ? 0 : 1;
        if (result != expected ||
            (listed != nullptr && (found.name != listed->name || found.path != listed->path ||
                                   found.comment != listed->comment)))
            return text + ": lookup " + std::to_string(result) + " " + found.name + ", list " +
                   std::to_string(expected) + " " + (listed != nullptr ? listed->name : "");
    }
    return "";
}

void PrepareCase(const std::string &conf,
                 const std::vector<std::pair<std::string, std::string>> &files)
{
    mkdir("/tmp/case", 0755);
    testsupport::WriteFile(kCase, conf);
    for (const auto &file : files)
        testsupport::WriteFile(file.first, file.second);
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

// Files chain1.conf ... chainN.conf, each including the next, the last defining [Deepest]: the
// main file's include of chain1.conf reads N files deep.
std::vector<std::pair<std::string, std::string>> IncludeChain(int n)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i < n; i++)
        files.push_back({"/tmp/case/chain" + std::to_string(i) + ".conf",
                         "include = /tmp/case/chain" + std::to_string(i + 1) + ".conf\n"});
    files.push_back({"/tmp/case/chain" + std::to_string(n) + ".conf", "[Deepest]\npath = /d\n"});
    return files;
}

class AsSambaReadsIt : public ::testing::TestWithParam<SambaCase> {};

TEST_P(AsSambaReadsIt, SharesAgreeWithTestparm)
{
    PrepareCase(GetParam().conf, GetParam().files);
    Shares ours = OurShares();
    EXPECT_EQ(ours, SambaShares()) << Visible(GetParam().conf);
    EXPECT_EQ(ours, GetParam().shares);
    EXPECT_EQ(LookupDisagreement(), "") << Visible(GetParam().conf);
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
    SambaCase{"ThePathOfAPlainNameByItsNameIsRelative", "[media]\npath = %S/x\n", {}},
    SambaCase{"ThePathOfAFoldersNameByItsNameIsThatFolder", "[/srv/media]\npath = %S\n",
              {"/srv/media=/srv/media"}},
    SambaCase{"ACopyTakesWhatItsSourceHoldsThen",
              "[a]\npath = /one\n[b]\ncopy = a\n[a]\npath = /two\n", {"a=/two", "b=/one"}},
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
    SambaCase{"CopyOfAPathlessSectionMakesUnavailable", "[a  b]\n[V]\npath = /v\ncopy = a b\n", {}},
    SambaCase{"LaterCopyReplacesACopiedValue", "[A]\npath = /a\n[B]\npath = /b\n[C]\ncopy = A\ncopy = B\n",
              {"A=/a", "B=/b", "C=/b"}},
    SambaCase{"CopyTakesAnInheritedPath",
              "[global]\npath = /g1\n[A]\n[global]\npath = /g2\n[B]\ncopy = A\n", {"A=/g1", "B=/g1"}},
    SambaCase{"ShareNameSubstitution", "[Music]\npath = /srv/%S/files\n", {"Music=/srv/Music/files"}},
    SambaCase{"ConnectionSubstitutionsGiveNoFixedPath",
              "[U]\npath = /home/%U\n[M]\npath = /m/%m\n[H]\npath = %H\n[A]\npath = /a\n", {"A=/a"}},
    SambaCase{"NulEndsAValue", Bytes("[A]\npath = /a\0/b\n[B]\npath = /b\n"),
              {"A=/a", "B=/b"}},
    SambaCase{"Include", "[A]\npath = /a\ninclude = /tmp/case/more.conf\n[C]\npath = /c\n",
              {"A=/a", "B=/b", "C=/c"}, {{"/tmp/case/more.conf", "[B]\npath = /b\n"}}},
    SambaCase{"IncludeOfAMissingFileIsPassedOver", "[A]\npath = /a\ninclude = /tmp/case/none.conf\n",
              {"A=/a"}},
    SambaCase{"IncludeRegistryInGlobalReadsNothing", "[global]\ninclude = registry\n[A]\npath = /a\n",
              {"A=/a"}},
    SambaCase{"IncludeNamesAsWithNoClient",
              "[global]\ninclude = /tmp/case/%m-%U-%M-%D.conf\ninclude = /tmp/case/%I-%i.conf\n"
              "include = /tmp/case/%a-%R.conf\ninclude = /tmp/case/%u.conf\n[A]\npath = /a\n",
              {"M=/m", "I=/i", "R=/r", "U=/u", "A=/a"},
              {{"/tmp/case/---.conf", "[M]\npath = /m\n"},
               {"/tmp/case/0.0.0.0-0.0.0.0.conf", "[I]\npath = /i\n"},
               {"/tmp/case/UNKNOWN-UNKNOWN.conf", "[R]\npath = /r\n"},
               {"/tmp/case/%u.conf", "[U]\npath = /u\n"}}},
    SambaCase{"ConfigBackendRegistryTakesNoShareOfTheFile",
              "[global]\nconfig backend = registry\n[A]\npath = /a\n", {}},
    SambaCase{"ConfigBackendFileAfterRegistry",
              "[global]\nconfig backend = Registry\nconfig backend = file\n[A]\npath = /a\n", {"A=/a"}},
    SambaCase{"ConfigBackendInAShareIsPassedOver", "[A]\nconfig backend = registry\npath = /a\n",
              {"A=/a"}},
    SambaCase{"ConfigBackendOfAnotherWordIsRefused", "[global]\nconfig backend = bogus\n[A]\npath = /a\n",
              {"refused"}},
    SambaCase{"PathOfPathMaxBytesIsNoShare",
              "[A]\npath = /" + std::string(PATH_MAX - 2, 'a') + "\n[B]\npath = /" +
                  std::string(PATH_MAX - 1, 'b') + "\n[CC]\npath = /%S" + std::string(PATH_MAX - 3, 'c') + "\n",
              {"A=/" + std::string(PATH_MAX - 2, 'a')}},
    SambaCase{"ContinuationInsideASectionName", "[Mu\\\nsic]\npath = /srv/x\n", {"Music=/srv/x"}},
    SambaCase{"ContinuationInsideAParameterName",
              "[A]\npat\\\nh = /srv/a\n[B]\ndirec\\\ntory = /srv/b\n", {"A=/srv/a", "B=/srv/b"}},
    SambaCase{"HeaderEndingInABackslashSwallowsTheNextLine", "[B]\\\npath = /srv/b\n[C]\npath = /c\n",
              {"C=/c"}},
    SambaCase{"ContinuedLineKeepsItsLeadingBlanks", "\\\n  [Music]\npath = /m\n[A]\n", {"A=/m"}},
    SambaCase{"BackslashAsTheLastByteStays", "[A]\npath = /srv/a\\", {"A=/srv/a\\"}},
    SambaCase{"GlobalSpelledWithBlanksAndCase",
              "[glo bal]\npath = /g\n[A]\n[ GLOBAL ]\ncomment = x\n[B]\n[\tGlobals]\n[C]\n",
              {"A=/g", "B=/g", "C=/g"}},
    SambaCase{"PrintersSpelledWithBlanks", "[Printers ]\npath = /p\n[A]\npath = /a\n", {"A=/a"}},
    SambaCase{"HomesSpelledWithBlanksIsAShare", "[ho mes]\npath = /h\n", {"ho mes=/h"}},
    SambaCase{"PathlessHomesStaysAvailable", "[ho mes]\n[x]\n[ho mes]\npath = /h\n[x]\npath = /x\n",
              {"ho mes=/h"}},
    SambaCase{"BooleanWithBlanksAndCase",
              "[A]\npath = /a\navailable = N o\n[B]\npath = /b\navailable = t RUE\n", {"B=/b"}},
    SambaCase{"EveryBlankFolds", "[A]\npath = /srv/a\r\rb\n[B]\npath = /srv/a\v\f b\n",
              {"A=/srv/a\rb", "B=/srv/a\vb"}},
    SambaCase{"NulEndsTheLine", Bytes("[A]\npa\0th = /x\npath = /a\n[B]\0x\npath = /b\n"),
              {"A=/a", "B=/b"}},
    SambaCase{"IncludeRepeated",
              "[A]\ninclude = /tmp/case/more.conf\npath = /a\ninclude = /tmp/case/more.conf\n",
              {"A=/m"}, {{"/tmp/case/more.conf", "path = /m\n"}}},
    SambaCase{"IncludeNested", "[A]\npath = /a\ninclude = /tmp/case/one.conf\n", {"A=/a", "B=/b", "C=/c"},
              {{"/tmp/case/one.conf", "[B]\npath = /b\ninclude = /tmp/case/two.conf\n"},
               {"/tmp/case/two.conf", "[C]\npath = /c\n"}}},
    SambaCase{"IncludeAtTheDepthLimit", "include = /tmp/case/chain1.conf\n", {"Deepest=/d"},
              IncludeChain(100)},
    SambaCase{"RefusedIncludePastTheDepthLimit", "include = /tmp/case/chain1.conf\n", {"refused"},
              IncludeChain(101)},
    SambaCase{"RefusedIncludeOfItself", "[A]\npath = /a\ninclude = /tmp/case/smb.conf\n", {"refused"}},
    SambaCase{"RefusedNulInASectionName", Bytes("[A\0B]\npath = /a\n"), {"refused"}},
    SambaCase{"RefusedNulBeforeABoolean", Bytes("[A]\npath = /a\navailable = \0yes\n"),
              {"refused"}},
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
    const char *const names[] = {"Music",     " Music ", "music",  "a  b",   "Video",
                                 "Public",    "globals", "GLOBAL", "homes",  "Docs\t",
                                 "x",         "glo bal", "HOMES",  "ho mes", "Print ers",
                                 "Mu\\\nsic", "Printers"};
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
                                 "pa th = /srv/%N/sp",
                                 "pat\\",
                                 "h = /srv/%N/h",
                                 "available = N o",
                                 "available = Y\tES",
                                 "path = /srv/a\r\rb"};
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
        EXPECT_EQ(LookupDisagreement(), "") << "file:\n" << conf;
    }
    RecordProperty("agreed", agreed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Seeds, Generated, ::testing::Range(0, 8));
// clang-format on

// ---- Corners: every position of the shapes where a reader most easily parts from Samba ----

// base with insert put at every position from..to of it (both included).
std::vector<std::string> InsertedAtEach(const std::string &base, size_t from, size_t to,
                                        const std::string &insert)
{
    std::vector<std::string> files;
    for (size_t at = from; at <= to && at <= base.size(); at++)
        files.push_back(base.substr(0, at) + insert + base.substr(at));
    return files;
}

// base with each letter at from..to in the other case, one file a letter.
std::vector<std::string> CaseFlippedAtEach(const std::string &base, size_t from, size_t to)
{
    std::vector<std::string> files;
    for (size_t at = from; at <= to && at < base.size(); at++) {
        if (!isalpha(static_cast<unsigned char>(base[at])))
            continue;
        std::string file = base;
        file[at] = static_cast<char>(isupper(static_cast<unsigned char>(file[at]))
                                         ? tolower(static_cast<unsigned char>(file[at]))
                                         : toupper(static_cast<unsigned char>(file[at])));
        files.push_back(file);
    }
    return files;
}

void Append(std::vector<std::string> *to, const std::vector<std::string> &files)
{
    to->insert(to->end(), files.begin(), files.end());
}

// The word of base at its first occurrence after "[" or "= ", written around by blanks, NUL
// bytes, continuations and the other letter case at every position, from just before it to just
// after it.
std::vector<std::string> WordCorners(const std::string &base, const std::string &word)
{
    size_t from = base.find(word), to = from + word.size();
    std::vector<std::string> files;
    for (const char *insert : {" ", "\t", "\\\n", "\\ \n "})
        Append(&files, InsertedAtEach(base, from, to, insert));
    Append(&files, InsertedAtEach(base, from, to, std::string(1, '\0')));
    Append(&files, CaseFlippedAtEach(base, from, to - 1));
    return files;
}

// A share file of every kind of line, for continuations at every byte of it.
const char kEveryLine[] =
    "path = /srv/g\n[Music]\npath = /srv/x\ncomment = c\navailable = yes\n[B]\ndirectory = /b\n";

struct CornerFamily {
    const char *name;
    std::vector<std::string> (*files)();
    std::vector<std::pair<std::string, std::string>> (*included)(int file) = nullptr;
};

std::vector<std::string> Continuations()
{
    std::string base = kEveryLine;
    std::vector<std::string> files;
    for (const char *insert : {"\\\n", "\\ \t\n", "\\\n  ", "\\\r\n"})
        Append(&files, InsertedAtEach(base, 0, base.size(), insert));
    return files;
}

std::vector<std::string> SpecialNames()
{
    std::vector<std::string> files;
    for (const char *word : {"global", "globals", "printers", "homes"})
        Append(&files, WordCorners(std::string("[") + word + "]\npath = /w\n[A]\n", word));
    // [homes] without a path stays available; any other section so left is unavailable for good.
    Append(&files, WordCorners("[homes]\n[homes]\npath = /w\n", "homes"));
    return files;
}

std::vector<std::string> Booleans()
{
    std::vector<std::string> files;
    for (const char *word : {"yes", "no", "true", "false", "on", "off", "1", "0"})
        Append(&files,
               WordCorners(std::string("[A]\npath = /a\navailable = ") + word + "\n", word));
    return files;
}

std::vector<std::string> LastBytes()
{
    std::vector<std::string> files;
    for (const char *base : {"[A]\npath = /srv/a", "[A]\npath = /a\n[B]", "[A]\npath = /a\n[B"}) {
        for (const std::string &end : {std::string("\\"), Bytes("\0"), Bytes("\\\0"), Bytes("\0\\"),
                                       std::string(" \\"), std::string("\\ "), std::string("\\\n"),
                                       std::string("\\\r"), std::string("\n\\"), Bytes("\n\0")})
            files.push_back(base + end);
    }
    return files;
}

// Three files that include each other (or themselves, or a missing one) at random, from a fixed
// seed: the main file and /tmp/case/inc1.conf and inc2.conf.
std::string IncludingFile(std::mt19937 &random, int file)
{
    const char *const targets[] = {"/tmp/case/smb.conf", "/tmp/case/inc1.conf",
                                   "/tmp/case/inc2.conf", "/tmp/case/missing.conf"};
    std::string text;
    int lines = 1 + static_cast<int>(random() % 4);
    for (int l = 0; l < lines; l++) {
        switch (random() % 4) {
        case 0: text += "[S" + std::to_string(random() % 4) + "]\n"; break;
        case 1:
            text += "path = /srv/" + std::to_string(file) + "/" + std::to_string(l) + "\n";
            break;
        default:
            // Going back to an earlier file, or to itself, is rarer: it is refused at once.
            text += std::string("include = ") +
                    targets[random() % 3 == 0 ? random() % 4 : file + 1 + random() % (3 - file)] +
                    "\n";
        }
    }
    return text;
}

std::vector<std::string> Includes()
{
    std::mt19937 random(20261219u);
    std::vector<std::string> files;
    for (int i = 0; i < 60; i++) {
        std::string set;
        for (int file = 0; file < 3; file++)
            set += IncludingFile(random, file) + std::string(1, '\0');
        files.push_back(set);  // the three files, each ended by a NUL
    }
    return files;
}

// Many sections over a few names, each named again and again, with paths, empty paths,
// availability and copies, and a path in [global] now and then: a lookup finds its share among
// sections most of which cannot hold its path (so that it settles only the names that can).
std::vector<std::string> Repeats()
{
    const char *const names[] = {"A", "a", "B", "Bee", "bee", "C", "D", "E", "F", "G", "H"};
    const char *const lines[] = {
        "path = /r/%N",    "path = /r/%N/in", "path =",    "available = no",
        "available = yes", "comment = c%N",   "copy = %P", "path = /r/%N"};
    std::mt19937 random(20261220u);
    std::vector<std::string> files;
    for (int i = 0; i < 60; i++) {
        std::string text = random() % 3 == 0 ? "path = /r/global\n" : "";
        std::vector<std::string> defined;
        int sections = 64 + static_cast<int>(random() % 64);
        for (int s = 0; s < sections; s++) {
            std::string name = names[random() % (sizeof names / sizeof names[0])];
            text += "[" + name + "]\n";
            for (int l = static_cast<int>(random() % 3); l > 0; l--) {
                std::string line = lines[random() % (sizeof lines / sizeof lines[0])];
                size_t at;
                if ((at = line.find("%N")) != std::string::npos)
                    line.replace(at, 2, std::to_string(random() % 16));
                if ((at = line.find("%P")) != std::string::npos) {
                    if (defined.empty() || random() % 4 != 0)
                        continue;  // copies are few: each settles every name read before it
                    line.replace(at, 2, defined[random() % defined.size()]);
                }
                text += line + "\n";
            }
            defined.push_back(name);
        }
        files.push_back(text);
    }
    return files;
}

class Corners : public ::testing::TestWithParam<CornerFamily> {};

void PrintTo(const CornerFamily &family, std::ostream *os)
{
    *os << family.name;
}

// Every file of the family agrees with testparm; Includes' files are sets of three.
TEST_P(Corners, SharesAgreeWithTestparm)
{
    int agreed = 0, files = 0;
    for (const std::string &file : GetParam().files()) {
        std::string conf = file;
        std::vector<std::pair<std::string, std::string>> included;
        if (std::string(GetParam().name) == "Includes") {
            std::istringstream parts(file);
            std::vector<std::string> texts;
            for (std::string part; std::getline(parts, part, '\0');)
                texts.push_back(part);
            conf = texts[0];
            included = {{"/tmp/case/inc1.conf", texts[1]}, {"/tmp/case/inc2.conf", texts[2]}};
        }
        PrepareCase(conf, included);
        Shares ours = OurShares(), samba = SambaShares();
        files++;
        agreed += ours == samba;
        EXPECT_EQ(ours, samba) << "file:\n" << Visible(conf);
        EXPECT_EQ(LookupDisagreement(), "") << "file:\n" << Visible(conf);
    }
    RecordProperty("files", files);
    RecordProperty("agreed", agreed);
    printf("%s: %d of %d files agree with testparm\n", GetParam().name, agreed, files);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Families, Corners, ::testing::Values(
    CornerFamily{"Continuations", Continuations},
    CornerFamily{"SpecialNames", SpecialNames},
    CornerFamily{"Booleans", Booleans},
    CornerFamily{"LastBytes", LastBytes},
    CornerFamily{"Includes", Includes},
    CornerFamily{"Repeats", Repeats}),
    testsupport::CaseName());
// clang-format on

}  // namespace
