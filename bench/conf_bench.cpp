// conf_bench.cpp - QIVOAudioConfGet and QIVOAudioConfSet on settings files of 10, 1,000 and
// 100,000 lines, each beside the utility library's call that it makes, with the same arguments
// (the same work: what libtunecfg adds is its own cost), and, for what the utility library
// stand-in's reader and writer cost, beside the bare cost of reading the same file once, of
// reading it and finding the key's line in it with no other check, of writing it to a temporary
// file, flushing and renaming it once, and of a locked copy of the file into a temporary one,
// flushed and renamed, with none of set's checks. Every figure is for information: the
// emulated platform's cost is not ours to hold to a target. Runs inside tests/harness/isolate,
// on the real settings file path.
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
#include "vkit.h"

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

std::string g_key_line;  // "\nKEY=" of the key looked up

// The file read once and searched for the key's line with no other check, carrying the end of each 64 KiB chunk
// over to the next so that a line across two chunks is found too.
int ScanningRead()
{
    static char buffer[65536 + 256];
    int fd = open(QIVO_AUDIO_CONF_FILE, O_RDONLY);
    size_t carry = 0, keep = g_key_line.size() - 1;
    bool found = false;
    ssize_t n;
    while (!found && (n = read(fd, buffer + carry, 65536)) > 0) {
        size_t len = carry + static_cast<size_t>(n);
        found = memmem(buffer, len, g_key_line.data(), g_key_line.size()) != nullptr;
        carry = std::min(keep, len);
        memmove(buffer, buffer + len - carry, carry);
    }
    close(fd);
    return found ? 0 : -1;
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

// A locked copy of the file into a temporary one, flushed and renamed: set's steps without its
// checks (no fstat, fchmod, exclusive create or key search).
int LockedCopy()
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

struct Row {
    int lines;
    double get_calls, set_calls, get_scan, set_copy;
};

int main()
{
    std::vector<Row> rows;
    printf("settings file (median of 9 rounds; the key is on the last line; us a call):\n");
    printf("  %8s %9s %9s %9s %9s %9s %9s %9s %9s\n", "lines", "get", "vkit get", "read", "scan",
           "set", "vkit set", "write", "copy");
    for (int lines : {10, 1000, 100000}) {
        g_content.clear();
        for (int i = 0; i < lines; i++)
            g_content +=
                "audio_key_" + std::to_string(i) + "=\"value_" + std::to_string(i) + "\"\n";
        std::string last = "audio_key_" + std::to_string(lines - 1);
        g_key_line = "\n" + last + "=";
        if (BareWrite() != 0)
            return 1;
        int calls = lines >= 100000 ? 20 : 400;
        std::vector<double> get, vkit_get, read, scan, set, vkit_set, write, copy;
        char value[64];
        // Same length as the old value, so the file keeps its size.
        std::string same = "value_" + std::to_string(lines - 1);
        for (int round = 0; round < 9; round++) {
            read.push_back(PerCall(BareRead, calls));
            scan.push_back(PerCall(ScanningRead, calls));
            get.push_back(PerCall(
                [&] { return QIVOAudioConfGet(last.c_str(), value, sizeof value) == 1 ? 0 : -1; },
                calls));
            vkit_get.push_back(PerCall(
                [&] {
                    return QVKITFileGetKeyValue(QIVO_AUDIO_CONF_FILE, last.c_str(), value,
                                                sizeof value, 0) == 1
                               ? 0
                               : -1;
                },
                calls));
            write.push_back(PerCall(BareWrite, calls));
            copy.push_back(PerCall(LockedCopy, calls));
            set.push_back(
                PerCall([&] { return QIVOAudioConfSet(last.c_str(), same.c_str()); }, calls));
            vkit_set.push_back(PerCall(
                [&] {
                    return QVKITFileSetKeyValue(QIVO_AUDIO_CONF_FILE, last.c_str(), same.c_str(),
                                                "%s=\"%s\"\n");
                },
                calls));
        }
        printf("  %8d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", lines, Median(get) * 1e6,
               Median(vkit_get) * 1e6, Median(read) * 1e6, Median(scan) * 1e6, Median(set) * 1e6,
               Median(vkit_set) * 1e6, Median(write) * 1e6, Median(copy) * 1e6);
        rows.push_back({lines, Median(get) / Median(vkit_get), Median(set) / Median(vkit_set),
                        Median(get) / Median(scan), Median(set) / Median(copy)});
    }
    for (const Row &row : rows) {
        std::string at = ", " + std::to_string(row.lines) + " lines";
        Info(("get / the same vkit call (libtunecfg's own cost)" + at).c_str(), row.get_calls);
        Info(("set / the same vkit call (libtunecfg's own cost)" + at).c_str(), row.set_calls);
        Info(("get / a read that finds the key, no checks" + at).c_str(), row.get_scan);
        Info(("set / a locked copy, no checks" + at).c_str(), row.set_copy);
    }
    return 0;
}
