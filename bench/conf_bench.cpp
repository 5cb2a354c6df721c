// conf_bench.cpp - QIVOAudioConfGet and QIVOAudioConfSet on settings files of 10, 1,000 and
// 100,000 lines, beside the bare cost of reading the same file once, of writing it to a temporary
// file, flushing and renaming it once, and of the same durable replacement that set must make: the
// lock taken, the old file copied through a 64 KiB buffer into the temporary file, flushed,
// renamed, the folder flushed. Runs inside tests/harness/isolate, on the real settings file path.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conf.h"
#include "timing.h"

namespace {

std::string g_content;  // the file as the bare writer writes it

// The file read once, through the same 64 KiB of buffer the reader uses.
int BareRead()
{
    static char buffer[65536];
    int fd = open(QIVO_AUDIO_CONF_FILE, O_RDONLY);
    ssize_t n, total = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        total += n;
    close(fd);
    return total > 0 ? 0 : -1;
}

int BareWrite()
{
    const char *temp = "/var/packages/Sonavell/etc/bench.tmp";
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok =
        write(fd, g_content.data(), g_content.size()) == static_cast<ssize_t>(g_content.size());
    ok = fsync(fd) == 0 && ok;
    close(fd);
    return ok && rename(temp, QIVO_AUDIO_CONF_FILE) == 0 ? 0 : -1;
}

// What any durable, locked replacement of the file costs: the steps of set without its search.
int FairWrite()
{
    const char *path = QIVO_AUDIO_CONF_FILE;
    const char *temp = "/var/packages/Sonavell/etc/bench.tmp";
    int lock = open("/var/packages/Sonavell/etc/bench.lock", O_RDWR | O_CREAT, 0644);
    flock(lock, LOCK_EX);
    int old = open(path, O_RDONLY);
    int out = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static char buffer[65536];
    bool ok = old >= 0 && out >= 0;
    ssize_t n;
    while (ok && (n = read(old, buffer, sizeof buffer)) > 0)
        ok = write(out, buffer, static_cast<size_t>(n)) == n;
    ok = fsync(out) == 0 && ok;
    close(out);
    close(old);
    ok = ok && rename(temp, path) == 0;
    int dir = open("/var/packages/Sonavell/etc", O_RDONLY | O_DIRECTORY);
    fsync(dir);
    close(dir);
    flock(lock, LOCK_UN);
    close(lock);
    return ok ? 0 : -1;
}

}  // namespace

int main()
{
    printf("settings file (median of 9 rounds; the key is on the last line):\n");
    printf("  %8s %10s %10s %7s %10s %10s %7s %10s %7s\n", "lines", "get us", "read us", "ratio",
           "set us", "write us", "ratio", "fair us", "ratio");
    for (int lines : {10, 1000, 100000}) {
        g_content.clear();
        for (int i = 0; i < lines; i++)
            g_content +=
                "audio_key_" + std::to_string(i) + "=\"value_" + std::to_string(i) + "\"\n";
        std::string last = "audio_key_" + std::to_string(lines - 1);
        if (BareWrite() != 0)
            return 1;
        int calls = lines >= 100000 ? 20 : 400;
        std::vector<double> get, read, set, write, fair;
        char value[64];
        for (int round = 0; round < 9; round++) {
            read.push_back(PerCall(BareRead, calls));
            get.push_back(PerCall(
                [&] { return QIVOAudioConfGet(last.c_str(), value, sizeof value) == 1 ? 0 : -1; },
                calls));
            write.push_back(PerCall(BareWrite, calls));
            fair.push_back(PerCall(FairWrite, calls));
            // Same length as the old value, so the file keeps its size.
            std::string same = "value_" + std::to_string(lines - 1);
            set.push_back(
                PerCall([&] { return QIVOAudioConfSet(last.c_str(), same.c_str()); }, calls));
        }
        printf("  %8d %10.1f %10.1f %7.2f %10.1f %10.1f %7.2f %10.1f %7.2f\n", lines,
               Median(get) * 1e6, Median(read) * 1e6, Median(get) / Median(read), Median(set) * 1e6,
               Median(write) * 1e6, Median(set) / Median(write), Median(fair) * 1e6,
               Median(set) / Median(fair));
    }
    printf("  (targets: get/read <= 2.0; set/fair <= 1.3; set/write for information)\n");
    return 0;
}
