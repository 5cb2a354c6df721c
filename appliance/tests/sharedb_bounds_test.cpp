// sharedb_bounds_test.cpp - the share database's bounds on one lookup: files that would make it
// read without end are refused at once, and the largest file it reads costs it memory in
// proportion. Lookups go through QIVOShareGetByAttrStr on the stand-in's own path.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "sharedb.h"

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

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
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

TEST(Bounds, FileIncludingItselfIsRefusedWithinASecond)
{
    // Three includes of itself: without a bound, 3^depth readings of the file.
    Write(kConf, "[A]\npath = /a\ninclude = /etc/samba/smb.conf\ninclude = /etc/samba/smb.conf\n"
                 "include = /etc/samba/smb.conf\n");
    double start = Now();
    EXPECT_EQ(Lookup("/a"), -1);
    EXPECT_LT(Now() - start, 1.0);
}

// Samba reads such a tree to its end, 2^20 files; past 4096 files we refuse it (deliberately).
TEST(Bounds, IncludeTreeOfAMillionFilesIsRefusedWithinASecond)
{
    for (int level = 0; level < 20; level++) {
        std::string next = "/etc/samba/level" + std::to_string(level + 1) + ".conf";
        Write("/etc/samba/level" + std::to_string(level) + ".conf",
              "include = " + next + "\ninclude = " + next + "\n");
    }
    Write("/etc/samba/level20.conf", "");
    Write(kConf, "[A]\npath = /a\ninclude = /etc/samba/level0.conf\n");
    double start = Now();
    EXPECT_EQ(Lookup("/a"), -1);
    EXPECT_LT(Now() - start, 1.0);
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

TEST(Bounds, SixteenMiBFileIsReadInTwiceItsSize)
{
    Write(kConf, ShareFileOf(kMaxRead));
    struct stat st;
    ASSERT_EQ(stat(kConf, &st), 0);
    ASSERT_EQ(static_cast<size_t>(st.st_size), kMaxRead);
    double start = Now();
    int result = 0;
    long growth = PeakGrowthOfLookup("/share/Last", &result);
    EXPECT_EQ(result, 0);
    EXPECT_LT(Now() - start, 2.0);
    EXPECT_GT(growth, 0);
    if (kPlainAllocator) {
        EXPECT_LE(growth, 2 * static_cast<long>(kMaxRead)) << growth / 1024 << " KiB";
    }
    RecordProperty("peak_growth_kib", static_cast<int>(growth / 1024));
    printf("a lookup in a file of 16 MiB grows its process by %ld KiB at its peak\n",
           growth / 1024);

    std::ofstream(kConf, std::ios::binary | std::ios::app) << "\n";  // one byte more
    EXPECT_EQ(Lookup("/share/Last"), -1);
}

// A file is read a chunk of 64 KiB at a time, and a line may lie across two chunks: a file of a
// few megabytes, its lines of every shape a reader takes apart differently (plain headers,
// headers with blanks, continued headers and values, comments, CRs), lists the same shares read
// from its path as from its text, and a lookup in it finds what its list finds.
TEST(Bounds, LinesAcrossChunksReadAsTheWholeText)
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

// The densest file, a section a line of a few bytes, costs a lookup the most memory for its
// size: at most the text kept and 56 bytes a section, as the header states.
TEST(Bounds, DenseSectionsCostAtMost56BytesEach)
{
    std::string text;
    size_t sections = 0;
    for (; text.size() + 32 < kMaxRead; sections++)
        text += "[s" + std::to_string(sections) + "]\n";
    text += "[Last]\npath = /share/Last\n";
    sections++;
    Write(kConf, text);
    double start = Now();
    int result = 0;
    long growth = PeakGrowthOfLookup("/share/Last", &result);
    EXPECT_EQ(result, 0);
    EXPECT_LT(Now() - start, 2.0);
    if (kPlainAllocator) {
        EXPECT_LE(growth, static_cast<long>(text.size() + 56 * sections))
            << growth / 1024 << " KiB for " << sections << " sections";
    }
    printf("a lookup over %zu sections in 16 MiB grows its process by %ld KiB at its peak\n",
           sections, growth / 1024);
}

}  // namespace
