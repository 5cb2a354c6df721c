/* audiod.cpp - stand-in for the appliance's audio daemon: the server side of the control channel.
 *
 *   audiod [--socket PATH] [--user NAME [--group GROUP]] [--mode MODE] [--reply-size N]
 *          [--accept-delay MS]
 *
 * Listens on PATH (default /tmp/qivoaudiod.sock) and serves one connection at a time: reads the
 * whole 8196-byte control frame, prints "opcode=N payload=\"TEXT\"" (TEXT with C escapes) on
 * standard output and answers. After listening it prints "listening PATH". MODE selects how it
 * behaves, for tests of the client:
 *   answer             answer N bytes ("OK" and zero padding; N from --reply-size, default 2)
 *   silent             read the frame, never answer; wait until the client hangs up
 *   close              read the frame and close without answering
 *   close-before-read  close each connection at once, before reading anything
 * --accept-delay waits MS milliseconds before each accept. SIGTERM or SIGINT stops it cleanly:
 * the socket file it made is removed.
 *
 * Where it gets its socket, the daemon's user being one of its own:
 *   - Handed in (LISTEN_FDS=1 and LISTEN_PID its own, descriptor 3, as systemd's socket unit
 *     does): it serves that socket, whoever owns the path, and leaves the file to whoever made it.
 *   - --user NAME, started as root: PATH is the daemon's whatever another user left there (a
 *     file, a socket that listens, a link): root removes it and binds in its place, trying again
 *     while someone else takes the path in between. The socket is NAME's, of GROUP (default
 *     NAME's own group), mode 0660; then it becomes NAME, its group and no other, and listens.
 *   - Otherwise it binds as whoever runs it. A file of its own user in PATH's place (a socket its
 *     last run left) is replaced. One of another user is left alone: it prints "audiod: PATH is
 *     held by a file of USER (uid N); remove it or stop what made it" on standard error and exits
 *     1, since the clients of that socket would otherwise be told it is running while someone
 *     else hears them. */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kFrameSize = 8196;
volatile sig_atomic_t g_stop = 0;

void OnStop(int)
{
    g_stop = 1;
}

enum class Mode { Answer, Silent, Close, CloseBeforeRead };

struct Options {
    const char *socket_path = "/tmp/qivoaudiod.sock";
    const char *user = nullptr;   // the daemon's user, for a start as root
    const char *group = nullptr;  // its socket's group

    Mode mode = Mode::Answer;
    size_t reply_size = 2;
    long accept_delay_ms = 0;
};

[[noreturn]] void Usage(const char *why)
{
    fprintf(stderr,
            "audiod: %s\nusage: audiod [--socket PATH] [--user NAME [--group GROUP]] "
            "[--mode answer|silent|close|close-before-read] [--reply-size N] "
            "[--accept-delay MS]\n",
            why);
    exit(2);
}

long ParseCount(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        Usage("a count must be a non-negative number");
    return value;
}

Options ParseOptions(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage("missing value after an option");
        const char *value = argv[++i];
        if (arg == "--socket") {
            opt.socket_path = value;
        } else if (arg == "--user") {
            opt.user = value;
        } else if (arg == "--group") {
            opt.group = value;
        } else if (arg == "--mode") {
            std::string m = value;
            if (m == "answer")
                opt.mode = Mode::Answer;
            else if (m == "silent")
                opt.mode = Mode::Silent;
            else if (m == "close")
                opt.mode = Mode::Close;
            else if (m == "close-before-read")
                opt.mode = Mode::CloseBeforeRead;
            else
                Usage("unknown mode");
        } else if (arg == "--reply-size") {
            opt.reply_size = static_cast<size_t>(ParseCount(value));
        } else if (arg == "--accept-delay") {
            opt.accept_delay_ms = ParseCount(value);
        } else {
            Usage("unknown option");
        }
    }
    if (opt.group != nullptr && opt.user == nullptr)
        Usage("--group goes with --user");
    return opt;
}

/* Frees path for a new socket: removes a file of this process's user in its place. Fails, saying
 * whose it is, when another user's file holds it. */
bool FreePath(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return true;
    if (st.st_uid == geteuid()) {
        unlink(path);
        return true;
    }
    const struct passwd *owner = getpwuid(st.st_uid);
    fprintf(stderr, "audiod: %s is held by a file of %s (uid %u); remove it or stop what made it\n",
            path, owner != nullptr ? owner->pw_name : "an unknown user",
            static_cast<unsigned>(st.st_uid));
    return false;
}

/* How often a start as root removes what lies in the socket's place and binds again, while
 * another user keeps putting something there in between. */
constexpr int kTakeTries = 1000;

/* The descriptor systemd handed in (LISTEN_FDS), or -1 when none was handed to this process. */
int HandedSocket()
{
    const char *fds = getenv("LISTEN_FDS"), *pid = getenv("LISTEN_PID");
    if (fds == nullptr || pid == nullptr || strcmp(fds, "1") != 0 ||
        strtol(pid, nullptr, 10) != static_cast<long>(getpid()))
        return -1;
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDNAMES");
    fcntl(3, F_SETFD, FD_CLOEXEC);
    return 3;
}

/* As root: binds listener at addr whatever lies there, gives the socket to user and group with
 * mode 0660 (made so: no one else may connect before it is theirs), then becomes user. */
bool TakePathAs(int listener, const struct sockaddr_un &addr, const char *user, const char *group)
{
    const struct passwd *daemon = getpwnam(user);
    if (daemon == nullptr || daemon->pw_uid == 0) {
        fprintf(stderr, "audiod: no user '%s' to run as\n", user);
        return false;
    }
    const uid_t uid = daemon->pw_uid;
    gid_t gid = daemon->pw_gid, socket_gid = gid;
    if (group != nullptr) {
        const struct group *named = getgrnam(group);
        if (named == nullptr) {
            fprintf(stderr, "audiod: no group '%s'\n", group);
            return false;
        }
        socket_gid = named->gr_gid;
    }
    if (geteuid() != 0) {
        fprintf(stderr, "audiod: --user needs root, which binds the socket\n");
        return false;
    }
    mode_t was = umask(0117);
    int bound = -1;
    for (int tries = 0; bound != 0 && tries < kTakeTries; tries++) {
        if (unlink(addr.sun_path) != 0 && errno == EISDIR)
            rmdir(addr.sun_path);
        bound = bind(listener, reinterpret_cast<const struct sockaddr *>(&addr), sizeof addr);
        if (bound != 0 && errno != EADDRINUSE)
            break;
    }
    umask(was);
    if (bound != 0) {
        perror("audiod: bind");
        return false;
    }
    if (lchown(addr.sun_path, uid, socket_gid) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        perror("audiod: becoming its user");
        unlink(addr.sun_path);
        return false;
    }
    return true;
}

/* Waits for fd to be readable, sleeping with SIGTERM open; false when asked to stop. */
bool WaitReadable(int fd, const sigset_t *open_mask)
{
    struct pollfd watch = {fd, POLLIN, 0};
    while (!g_stop) {
        int ready = ppoll(&watch, 1, nullptr, open_mask);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void SleepMs(long ms, const sigset_t *open_mask)
{
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &left, open_mask);
}

/* Reads exactly size bytes unless the peer hangs up or we are stopped. */
bool ReadFull(int fd, char *buf, size_t size, const sigset_t *open_mask)
{
    size_t got = 0;
    while (got < size) {
        if (!WaitReadable(fd, open_mask))
            return false;
        ssize_t n = read(fd, buf + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string Escape(const char *text, size_t len)
{
    std::string out;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void Record(const char *frame)
{
    int32_t opcode;
    memcpy(&opcode, frame, sizeof opcode);
    const char *payload = frame + sizeof opcode;
    size_t len = strnlen(payload, kFrameSize - sizeof opcode);
    printf("opcode=%d payload=\"%s\"\n", opcode, Escape(payload, len).c_str());
    fflush(stdout);
}

void Serve(int conn, const Options &opt, const sigset_t *open_mask)
{
    if (opt.mode == Mode::CloseBeforeRead)
        return;
    std::vector<char> frame(kFrameSize);
    if (!ReadFull(conn, frame.data(), frame.size(), open_mask))
        return;
    Record(frame.data());
    switch (opt.mode) {
    case Mode::Answer: {
        std::vector<char> reply(opt.reply_size, '\0');
        memcpy(reply.data(), "OK", reply.size() < 2 ? reply.size() : 2);
        size_t sent = 0;
        while (sent < reply.size()) {
            ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        break;
    }
    case Mode::Silent: {
        char sink[256];
        while (WaitReadable(conn, open_mask) && read(conn, sink, sizeof sink) > 0) {
        }
        break;
    }
    case Mode::Close:
    case Mode::CloseBeforeRead: break;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt = ParseOptions(argc, argv);

    sigset_t stop_signals, open_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigprocmask(SIG_BLOCK, &stop_signals, &open_mask);
    struct sigaction on_stop;
    memset(&on_stop, 0, sizeof on_stop);
    on_stop.sa_handler = OnStop;
    sigaction(SIGTERM, &on_stop, nullptr);
    sigaction(SIGINT, &on_stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(opt.socket_path) >= sizeof addr.sun_path)
        Usage("socket path too long");
    strcpy(addr.sun_path, opt.socket_path);

    int listener = HandedSocket();
    const bool handed = listener >= 0;
    if (!handed) {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            perror("audiod: socket");
            return 1;
        }
        bool bound;
        if (opt.user != nullptr) {
            bound = TakePathAs(listener, addr, opt.user, opt.group);
        } else {
            bound = FreePath(opt.socket_path);
            if (bound &&
                bind(listener, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
                perror("audiod: bind");
                bound = false;
            }
        }
        if (bound && listen(listener, 64) != 0) {
            perror("audiod: listen");
            bound = false;
        }
        if (!bound) {
            close(listener);
            return 1;
        }
    }
    printf("listening %s\n", opt.socket_path);
    fflush(stdout);

    while (!g_stop) {
        if (!WaitReadable(listener, &open_mask))
            break;
        if (opt.accept_delay_ms > 0)
            SleepMs(opt.accept_delay_ms, &open_mask);
        if (g_stop)
            break;
        int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        Serve(conn, opt, &open_mask);
        close(conn);
    }

    close(listener);
    if (!handed)
        unlink(opt.socket_path);
    return 0;
}
