// sharedb_bounds_test.cpp - the share database's bounds on one lookup: files that would make it
// read without end are refused at once, and the largest file it reads costs it memory in
// proportion. Lookups go through QIVOShareGetByAttrStr on the stand-in's own path.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "files.h"
#include "sharedb.h"
#include "smb_conf.h"

namespace {

const char kConf[] = "/etc/samba/smb.conf";

// AddressSanitizer's allocator adds shadow memory and red zones of its own to every block: the
// memory bound holds for the plain allocator, and is measured only there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif
const size_t kMaxRead = 16 * 1024 * 1024;

void Write(const std::string &path, const std::string &text)
{
    mkdir("/etc/samba", 0755);
    testsupport::WriteFile(path, text);
}

// The processor time this process has used: what another process's load changes least.
double ProcessSeconds()
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The result of looking text up, with the share's name in *name when found.
int Lookup(const char *text, std::string *name = nullptr)
{
    QIVOShareInfo *share = nullptr;
    int result = QIVOShareGetByAttrStr(text, QIVO_SHARE_ATTR_PATH, &share);
    if (result == 0 && name != nullptr)
        *name = share->name;
    QIVOShareFree(share);
    return result;
}

// A share file of exactly bytes bytes in the shape of one the appliance writes: shares of about
// 40 bytes, the last "Last" at /share/Last, then a comment to fill it up.
std::string ShareFileOf(size_t bytes)
{
    const std::string last = "[Last]\n  path = /share/Last\n";
    std::string text = "[global]\n  workgroup = SONAVELL\n";
    for (int i = 0; text.size() + last.size() + 64 < bytes; i++) {
        std::string name = "Share" + std::to_string(i);
        text += "[" + name + "]\n  path = /share/" + name + "\n";
    }
    text += last;
    text += "#" + std::string(bytes - text.size() - 2, '-') + "\n";
    return text;
}

// Without the bounds these would read without end: ctest's time limit is what catches that.
TEST(Bounds, FileIncludingItselfIsRefused)
{
    // Three includes of itself: without a bound, 3^depth readings of the file.
    Write(kConf, "[A]\npath = /a\ninclude = /etc/samba/smb.conf\ninclude = /etc/samba/smb.conf\n"
                 "include = /etc/samba/smb.conf\n");
    EXPECT_EQ(Lookup("/a"), -1);
}

// Samba reads such a tree to its end, 2^20 files; past 4096 files we refuse it (deliberately).
TEST(Bounds, IncludeTreeOfAMillionFilesIsRefused)
{
    for (int level = 0; level < 20; level++) {
        std::string next = "/etc/samba/level" + std::to_string(level + 1) + ".conf";
        Write("/etc/samba/level" + std::to_string(level) + ".conf",
              "include = " + next + "\ninclude = " + next + "\n");
    }
    Write("/etc/samba/level20.conf", "");
    Write(kConf, "[A]\npath = /a\ninclude = /etc/samba/level0.conf\n");
    EXPECT_EQ(Lookup("/a"), -1);
}

// A file and its includes: 4096 files read in all (the main file counts) is the most.
TEST(Bounds, ReadingCountsEveryFileItReads)
{
    Write("/etc/samba/empty.conf", "");
    auto including = [](int n) {
        std::string text = "[A]\npath = /a\n";
        for (int i = 0; i < n; i++)
            text += "include = /etc/samba/empty.conf\n";
        return text;
    };
    Write(kConf, including(4095));
    EXPECT_EQ(Lookup("/a"), 0);
    Write(kConf, including(4096));
    EXPECT_EQ(Lookup("/a"), -1);
}

TEST(Bounds, ReadingCountsTheBytesOfEveryFile)
{
    std::string half = ShareFileOf(kMaxRead / 2 + 1);
    Write("/etc/samba/half.conf", half);
    Write(kConf, half + "include = /etc/samba/half.conf\n");
    EXPECT_EQ(Lookup("/share/Last"), -1);
    Write(kConf, "include = /etc/samba/half.conf\n");
    EXPECT_EQ(Lookup("/share/Last"), 0);
}

// The memory a lookup adds to its process at its peak, in bytes, measured in a child of ours.
long PeakGrowthOfLookup(const char *text, int *result)
{
    int report[2];
    if (pipe(report) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The reader's code is run once first: the pages of code a first call brings in are no
        // memory of the reading's.
        std::vector<sharedb::ShareDef> warm;
        sharedb::ParseSmbConf("[w]\npath = /w\n", 14, &warm);
        struct rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        long figures[2] = {Lookup(text), 0};
        getrusage(RUSAGE_SELF, &after);
        figures[1] = (after.ru_maxrss - before.ru_maxrss) * 1024;
        _exit(write(report[1], figures, sizeof figures) == sizeof figures ? 0 : 1);
    }
    long figures[2] = {-2, -1};
    close(report[1]);
    if (read(report[0], figures, sizeof figures) != sizeof figures)
        figures[1] = -1;
    close(report[0]);
    waitpid(pid, nullptr, 0);
    *result = static_cast<int>(figures[0]);
    return figures[1];
}

// The most a lookup may add to its process for a file of bytes bytes naming sections sections:
// the file's text, the texts it keeps, and kBytesPerSection a section (smb_conf.h).
long MemoryBound(size_t bytes, size_t sections)
{
    return static_cast<long>(2 * bytes + sharedb::kBytesPerSection * sections);
}

struct MemoryCase {
    const char *name;
    std::string (*text)(size_t *sections);  // a file of 16 MiB or just below, and its sections
    bool included = false;                  // read through an include of the main file
};

void PrintTo(const MemoryCase &c, std::ostream *os)
{
    *os << c.name;
}

class Memory : public ::testing::TestWithParam<MemoryCase> {};

// Each file is within the bounds, so that the lookup reads it whole and finds [Last].
TEST_P(Memory, LookupCostsAtMostTwiceTheBytesAndItsBytesPerSection)
{
    size_t sections = 0;
    std::string text = GetParam().text(&sections) + "[Last]\npath = /share/Last\n";
    sections++;
    if (GetParam().included) {
        const std::string main = "include = /etc/samba/included.conf\n";
        const std::string last = "[Last]\npath = /share/Last\n";
        text.resize(text.size() - last.size() - main.size() - 1);  // both files within the bounds
        text += "\n" + last;
        Write("/etc/samba/included.conf", text);
        Write(kConf, main);
        text += main;  // what the reading reads in all
    } else {
        Write(kConf, text);
    }
    ASSERT_LE(text.size(), kMaxRead);
    int result = 0;
    long growth = PeakGrowthOfLookup("/share/Last", &result);
    EXPECT_EQ(result, 0);
    EXPECT_GT(growth, 0);
    if (kPlainAllocator) {
        EXPECT_LE(growth, MemoryBound(text.size(), sections))
            << growth / 1024 << " KiB for " << sections << " sections";
    }
    printf("%s: %zu sections in %zu bytes, a lookup grows its process by %ld KiB at its peak\n",
           GetParam().name, sections, text.size(), growth / 1024);
}

std::string ShareFile(size_t *sections)
{
    std::string text = ShareFileOf(kMaxRead - 32);
    *sections = static_cast<size_t>(std::count(text.begin(), text.end(), '['));
    return text;
}

// The densest file, a section a line of a few bytes.
std::string DistinctHeaders(size_t *sections)
{
    std::string text;
    for (*sections = 0; text.size() + 64 < kMaxRead; ++*sections)
        text += "[s" + std::to_string(*sections) + "]\n";
    return text;
}

// A section named again costs nothing more: one header a line, always the same.
std::string OneHeaderRepeated(size_t *sections)
{
    std::string text;
    text.reserve(kMaxRead);
    while (text.size() + 64 < kMaxRead)
        text += "[a]\n";
    *sections = 1;
    return text;
}

// Values of 1000 bytes, each one kept, in one section: the most text a file keeps.
std::string LongValues(size_t *sections)
{
    std::string text = "[v]\n", line = "comment = " + std::string(1000, 'c') + "\n";
    text.reserve(kMaxRead);
    while (text.size() + line.size() + 64 < kMaxRead)
        text += line;
    *sections = 1;
    return text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, Memory, ::testing::Values(
    MemoryCase{"ShareFileOf16MiB", ShareFile},
    MemoryCase{"DistinctHeaders", DistinctHeaders},
    MemoryCase{"OneHeaderRepeated", OneHeaderRepeated},
    MemoryCase{"LongValues", LongValues},
    MemoryCase{"LongValuesThroughAnInclude", LongValues, true}),
    testsupport::CaseName());
// clang-format on

// A few bytes a share, each handed a comment of 1 MiB, would make a list of a million times that:
// past the bound of the share list, the file is refused, its shares never made.
TEST(Bounds, ShareListPastSixteenMiBIsRefused)
{
    const std::string long_share =
        "[long]\npath = /p\ncomment = " + std::string(1024 * 1024, 'c') + "\n";
    std::string text = long_share;
    size_t sections = 1;
    for (; text.size() + 64 < kMaxRead; sections++)
        text += "[c" + std::to_string(sections) + "]\ncopy = long\n";
    Write(kConf, text);
    int result = 0;
    long growth = PeakGrowthOfLookup("/share/Last", &result);
    EXPECT_EQ(result, -1);
    if (kPlainAllocator) {
        EXPECT_LE(growth, MemoryBound(text.size(), sections)) << growth / 1024 << " KiB";
    }
    // Fifteen shares of a comment of 1 MiB fit; sixteen do not.
    std::string fifteen = long_share;
    for (int i = 0; i < 14; i++)
        fifteen += "[c" + std::to_string(i) + "]\ncopy = long\n";
    std::vector<sharedb::ShareDef> shares;
    EXPECT_TRUE(sharedb::ParseSmbConf(fifteen.data(), fifteen.size(), &shares));
    EXPECT_EQ(shares.size(), 15u);
    std::string sixteen = fifteen + "[last]\ncopy = long\n";
    EXPECT_FALSE(sharedb::ParseSmbConf(sixteen.data(), sixteen.size(), &shares));
    EXPECT_EQ(shares.size(), 15u);
}

// The share list's bound is a list of exactly 16 MiB: sixteen shares of four-letter names, each
// its path and a comment of the same length, that add up to it are taken; one byte more is not.
std::string SixteenSharesOf(size_t comment)
{
    std::string text = "[c000]\npath = /p\ncomment = " + std::string(comment, 'c') + "\n";
    for (int i = 1; i < 16; i++)
        text += "[c" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + "]\ncopy = c000\n";
    return text;
}

TEST(Bounds, AShareListOfExactlyItsBoundIsTaken)
{
    const size_t comment = (16u * 1024 * 1024) / 16 - 4 - 2;  // a share: name, comment, path
    std::vector<sharedb::ShareDef> shares;
    std::string exact = SixteenSharesOf(comment);
    EXPECT_TRUE(sharedb::ParseSmbConf(exact.data(), exact.size(), &shares));
    EXPECT_EQ(shares.size(), 16u);
    std::string over = SixteenSharesOf(comment + 1);
    EXPECT_FALSE(sharedb::ParseSmbConf(over.data(), over.size(), &shares));
}

TEST(Bounds, SixteenMiBAreReadAndOneByteMoreIsNot)
{
    Write(kConf, ShareFileOf(kMaxRead));
    EXPECT_EQ(Lookup("/share/Last"), 0);
    std::ofstream(kConf, std::ios::binary | std::ios::app) << "\n";  // one byte more
    EXPECT_EQ(Lookup("/share/Last"), -1);
}

// A file of a few megabytes, its lines of every shape a reader takes apart differently (plain
// headers, headers with blanks, continued headers and values, comments, CRs), lists the same
// shares read from its path as from its text, and a lookup in it finds what its list finds.
TEST(Bounds, FileOfEveryShapeOfLineReadsAsItsText)
{
    const char *const shapes[] = {"[S%N]\n",
                                  "[S %N]\n",
                                  "[S%N]\r\n",
                                  "  path = /p/%N\n",
                                  "path=/q/%N/x\n",
                                  "# [Not%N]\n",
                                  "[Mu\\\nsic%N]\n",
                                  "path = /a\\\nb%N\n",
                                  "[T%N]tail\n",
                                  "available = no\n",
                                  "\n",
                                  "comment = c%N\n"};
    std::string text;
    unsigned state = 20261219u;
    for (int n = 0; text.size() < 3 * 1024 * 1024; n++) {
        state = state * 1103515245u + 12345u;
        std::string line = shapes[(state >> 16) % (sizeof shapes / sizeof shapes[0])];
        size_t at = line.find("%N");
        if (at != std::string::npos)
            line.replace(at, 2, std::to_string(n % 5000));
        text += line;
    }
    Write(kConf, text);
    std::vector<sharedb::ShareDef> from_text, from_file;
    ASSERT_TRUE(sharedb::ParseSmbConf(text.data(), text.size(), &from_text));
    ASSERT_EQ(sharedb::LoadSmbConf(kConf, &from_file), 0);
    ASSERT_EQ(from_file.size(), from_text.size());
    ASSERT_GT(from_text.size(), 1000u);
    for (size_t i = 0; i < from_text.size(); i++) {
        EXPECT_EQ(from_file[i].name, from_text[i].name);
        EXPECT_EQ(from_file[i].path, from_text[i].path);
    }
    for (size_t i = 0; i < from_text.size(); i += from_text.size() / 50) {
        const sharedb::ShareDef *listed = sharedb::FindShareByPath(from_text, from_text[i].path);
        sharedb::ShareDef found;
        ASSERT_EQ(sharedb::FindShareInFile(kConf, from_text[i].path, &found), 0);
        EXPECT_EQ(found.name, listed->name);
    }
}

// The processor time of the fastest of a few lookups in the file that text makes.
double FastestLookup(const std::string &text)
{
    Write(kConf, text);
    double fastest = 1e9;
    for (int round = 0; round < 3; round++) {
        double start = ProcessSeconds();
        EXPECT_EQ(Lookup("/share/Last"), 0);
        fastest = std::min(fastest, ProcessSeconds() - start);
    }
    return fastest;
}

// A file of count sections whose names are name(i), the last [Last], each section after the
// first copying the one before, so that every header is looked up.
std::string SectionsNamed(size_t count, const std::function<std::string(size_t)> &name)
{
    std::string text;
    for (size_t i = 0; i < count; i++) {
        text += "[" + name(i) + "]\n";
        if (i > 0)
            text += "copy = " + name(i - 1) + "\n";
    }
    return text + "[Last]\npath = /share/Last\n";
}

// A name of len bytes: the bits of i spelled in one or the other of two bytes.
std::string NameOfBits(size_t i, size_t len, char zero, char one)
{
    std::string name(len, zero);
    for (size_t bit = 0; bit < len; bit++) {
        if ((i >> (bit % 24)) & 1)
            name[len - 1 - bit] = one;
    }
    return name;
}

struct CollisionCase {
    const char *name;
    std::string (*name_of)(size_t i);  // of the i-th section, 24 bytes long
};

void PrintTo(const CollisionCase &c, std::ostream *os)
{
    *os << c.name;
}

class Collisions : public ::testing::TestWithParam<CollisionCase> {};

// Names built to make a reading slow read about as fast as random names of the same length and
// count, read in the same test: the ratio of their times, not a time, is the verdict.
TEST_P(Collisions, NamesBuiltToCollideReadAsFastAsRandomOnes)
{
    const size_t count = 100000;
    std::vector<std::string> names(count, std::string(24, 'a'));
    unsigned state = 20261219u;
    for (std::string &name : names) {
        for (char &c : name) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>('a' + (state >> 16) % 26);
        }
    }
    std::string random = SectionsNamed(count, [&names](size_t i) { return names[i]; });
    std::string built = SectionsNamed(count, GetParam().name_of);
    ASSERT_EQ(built.size(), random.size());
    double random_time = FastestLookup(random), built_time = FastestLookup(built);
    printf("%s: %.1f ms, random names %.1f ms, ratio %.2f\n", GetParam().name, built_time * 1e3,
           random_time * 1e3, built_time / random_time);
    EXPECT_LT(built_time, 4 * random_time);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, Collisions, ::testing::Values(
    // Bytes that differ only in their bit 0x20, which a hash folding letter case may ignore.
    CollisionCase{"BitOfLetterCase", [](size_t i) { return NameOfBits(i, 24, '@', '`'); }},
    // One long run the names share before they part, the most a comparison of names reads.
    CollisionCase{"LongSharedStart", [](size_t i) { return NameOfBits(i, 24, 'x', 'y'); }}),
    testsupport::CaseName());
// clang-format on

// A path handed to many sections (by [global], here) whose substitutions are made for each before
// the section is turned down would cost sections times its length. Each file has a [global]
// path of 8192 %S and then short sections up to its size; it reads about as fast as the same
// file with a short path and a comment as long as the %S in its place, read in the same test:
// the ratio of their times, not a time, is the verdict.
struct FloodCase {
    const char *name;
    size_t bytes;        // the file's size
    const char *before;  // the path's text before the %S
    const char *after;   // and after them
    const char *prefix;  // of the sections' names
};

void PrintTo(const FloodCase &c, std::ostream *os)
{
    *os << c.name;
}

class SubstitutionFlood : public ::testing::TestWithParam<FloodCase> {};

std::string FloodFile(const FloodCase &c, bool flooded)
{
    const size_t run = 2 * 8192;
    std::string text = "[global]\npath = " + std::string(c.before);
    if (flooded) {
        for (size_t i = 0; i < run; i += 2)
            text += "%S";
        text += std::string(c.after) + "\n";
    } else {
        text += std::string(c.after) + "\n#" + std::string(run - 2, '-') + "\n";
    }
    const std::string last = "[Last]\npath = /share/Last\n";
    text.reserve(c.bytes);
    for (size_t i = 0; text.size() + last.size() + 32 < c.bytes; i++)
        text += "[" + std::string(c.prefix) + std::to_string(i) + "]\n";
    return text + last;
}

TEST_P(SubstitutionFlood, ReadsAsFastAsAPlainFileOfItsSize)
{
    std::string flood = FloodFile(GetParam(), true), plain = FloodFile(GetParam(), false);
    ASSERT_EQ(flood.size(), plain.size());
    ASSERT_LE(flood.size(), GetParam().bytes);
    double plain_time = FastestLookup(plain), flood_time = FastestLookup(flood);
    printf("%s: %.1f ms, the plain file %.1f ms, ratio %.2f\n", GetParam().name, flood_time * 1e3,
           plain_time * 1e3, flood_time / plain_time);
    EXPECT_LT(flood_time, 4 * plain_time);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, SubstitutionFlood, ::testing::Values(
    FloodCase{"NotAbsoluteOf1MiB", 1 << 20, "x", "", "s"},
    FloodCase{"NotAbsoluteOf16MiB", kMaxRead, "x", "", "s"},
    FloodCase{"ConnectionSubstitutionAtTheEndOf1MiB", 1 << 20, "/", "%U", "s"},
    FloodCase{"NamesNotUtf8Of1MiB", 1 << 20, "/", "", "\xff"},
    FloodCase{"LongerThanAnyPathOf1MiB", 1 << 20, "/", "", "s"},
    FloodCase{"LongerThanAnyPathOf16MiB", kMaxRead, "/", "", "s"}),
    testsupport::CaseName());
// clang-format on

// The name "/.." 341 times and "/", its path "/" and 16351 %S: 16.7 MB once made, within the
// share list's bound, and "/" in its normal form, so that it would hold every path and every
// lookup would answer with it. No folder has a path that long: it is no share. A path of
// PATH_MAX - 1 bytes is one, of PATH_MAX none.
TEST(Bounds, APathLongerThanAnyFoldersIsNoShare)
{
    std::string name, path;
    for (int i = 0; i < 341; i++)
        name += "/..";
    name += "/";
    path = "/";
    for (int i = 0; i < 16351; i++)
        path += "%S";
    Write(kConf, "[" + name + "]\npath = " + path + "\n[Music]\npath = /srv/music\n");
    EXPECT_EQ(Lookup("/etc/passwd"), 1);
    std::string found;
    EXPECT_EQ(Lookup("/srv/music/a", &found), 0);
    EXPECT_EQ(found, "Music");
    for (size_t length : {size_t{PATH_MAX} - 1, size_t{PATH_MAX}}) {
        std::string text = "[A]\npath = /" + std::string(length - 1, 'a') + "\n";
        std::vector<sharedb::ShareDef> shares;
        ASSERT_TRUE(sharedb::ParseSmbConf(text.data(), text.size(), &shares));
        EXPECT_EQ(shares.size(), length < PATH_MAX ? 1u : 0u) << length << " bytes";
    }
}

}  // namespace
