/* ctrl.cpp - the audio daemon control channel (one exchange per command) and the default
 * equalizer lookup. */
#include "ctrl.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "conf.h"
#include "errlog.h"
#include "vkit.h"

static_assert(sizeof(QIVOAudioCtrlFrame) == 8196, "the control frame is 8196 bytes on the wire");

namespace {

/* Waits at most QIVO_AUDIO_CTRL_WAIT_MS for events on fd alone. Returns poll's result and
 * leaves the events seen in *revents. */
int WaitFor(int fd, short events, short *revents)
{
    struct pollfd watch = {fd, events, 0};
    int ready = poll(&watch, 1, QIVO_AUDIO_CTRL_WAIT_MS);
    *revents = watch.revents;
    return ready;
}

/* Milliseconds of the monotonic clock. */
long long NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

/* How long a connect refused for a full backlog waits before it tries again: short beside the
 * limit, so that a listener that takes the waiting connection is met at once. */
constexpr int kConnectRetryMs = 10;

/* Connects fd to addr within QIVO_AUDIO_CTRL_WAIT_MS. A listener whose backlog is full makes a
 * Unix-domain connect fail at once with EAGAIN instead of waiting, so the connect is made without
 * blocking and tried again until the limit; fd is left blocking. Returns 0, or -1 with errno of
 * the last try. */
int ConnectWithin(int fd, const struct sockaddr_un *addr)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    const long long deadline = NowMs() + QIVO_AUDIO_CTRL_WAIT_MS;
    int result;
    for (;;) {
        result = connect(fd, reinterpret_cast<const struct sockaddr *>(addr), sizeof *addr);
        if (result == 0 || (errno != EAGAIN && errno != EINTR))
            break;
        long long left = deadline - NowMs();
        if (left <= 0)
            break;
        poll(nullptr, 0, left < kConnectRetryMs ? static_cast<int>(left) : kConnectRetryMs);
    }
    int saved = errno;
    if (fcntl(fd, F_SETFL, flags) != 0 && result == 0)
        return -1;
    errno = saved;
    return result;
}

/* Fails with errno set to error, whatever the logging before did to it. */
int Failed(int error)
{
    errno = error;
    return -1;
}

/* Whether uid may hold the daemon's end: root, and the daemon's user where the build names it
 * (by name, looked up now, since a system user's number differs from machine to machine, or by
 * number), or the caller's own user where the build says so. The socket's folder is shared by
 * every account of the machine, so whoever binds the path first is heard unless the listener is
 * checked. */
bool IsDaemonUser(uid_t uid)
{
    if (uid == 0)
        return true;
#ifdef QIVO_AUDIO_CTRL_DAEMON_UID
    if (uid == static_cast<uid_t>(QIVO_AUDIO_CTRL_DAEMON_UID))
        return true;
#endif
#ifdef QIVO_AUDIO_CTRL_DAEMON_USER
    struct passwd entry, *found = nullptr;
    char strings[1024];
    if (getpwnam_r(QIVO_AUDIO_CTRL_DAEMON_USER, &entry, strings, sizeof strings, &found) == 0 &&
        found != nullptr && found->pw_uid == uid)
        return true;
#endif
#ifdef QIVO_AUDIO_CTRL_TRUST_CALLERS_USER
    if (uid == geteuid())
        return true;
#endif
    return false;
}

/* Checks who listens at the other end of the connected fd (the user it had when it began to
 * listen). Returns 0 for the daemon's user; -1 with EPERM, logged, for anyone else. */
int CheckListener(int fd)
{
    struct ucred peer;
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return -1;
    if (IsDaemonUser(peer.uid))
        return 0;
    ERRLOG("Refused %s: it is held by uid %u, not by the daemon's user.", QIVO_AUDIO_CTRL_SOCKET,
           static_cast<unsigned>(peer.uid));
    return Failed(EPERM);
}

/* Waits as WaitFor does for events; false when the wait failed (errno) or ran out (ETIMEDOUT). */
bool Waited(int fd, short events, short *revents)
{
    int ready = WaitFor(fd, events, revents);
    if (ready == 0)
        errno = ETIMEDOUT;
    return ready > 0;
}

/* Connects, writes the frame and reads the reply on the already created socket fd. */
int Exchange(int fd, const QIVOAudioCtrlFrame *frame, char *reply, int size)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", QIVO_AUDIO_CTRL_SOCKET);
    if (ConnectWithin(fd, &addr) != 0) {
        int error = errno;
        ERRLOG("Failed to connect to %s. [%m]", QIVO_AUDIO_CTRL_SOCKET);
        return Failed(error);
    }
    if (CheckListener(fd) != 0)
        return -1;

    short revents = 0;
    if (!Waited(fd, POLLOUT, &revents))
        return -1;
    if (!(revents & POLLOUT)) {
        ERRLOG("socket is unwritable");
        return Failed(EPIPE);
    }
    /* MSG_NOSIGNAL: a daemon that hung up is a failed write, not the end of the process. */
    ssize_t sent = send(fd, frame, sizeof *frame, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(sizeof *frame)) {
        int error = sent < 0 ? errno : EPIPE;
        ERRLOG("Failed to send command.");
        return Failed(error);
    }

    if (!Waited(fd, POLLIN, &revents))
        return -1;
    memset(reply, 0, static_cast<size_t>(size));
    errno = 0; /* a daemon that hangs up without a word is logged as "[Success]", not stale */
    if (read(fd, reply, static_cast<size_t>(size)) <= 0) {
        int error = errno != 0 ? errno : ECONNRESET;
        ERRLOG("Failed to read action [%m]");
        return Failed(error);
    }
    return 0;
}

/* Runs the command whose frame is filled and drops the reply. */
int SendFrame(const QIVOAudioCtrlFrame *frame)
{
    char reply[QIVO_AUDIO_CTRL_REPLY_SIZE];
    return QIVOAudioCtrlSend(frame, reply, sizeof reply);
}

int SendNone(int32_t opcode)
{
    QIVOAudioCtrlFrame frame;
    QIVOAudioCtrlFrameNone(&frame, opcode);
    return SendFrame(&frame);
}

int SendInt(int32_t opcode, int value)
{
    QIVOAudioCtrlFrame frame;
    QIVOAudioCtrlFrameInt(&frame, opcode, value);
    return SendFrame(&frame);
}

int SendFloats(int32_t opcode, const float *values)
{
    QIVOAudioCtrlFrame frame;
    QIVOAudioCtrlFrameFloats(&frame, opcode, values);
    return SendFrame(&frame);
}

/* Writes one value as "%3.1f" at text (room bytes free) with a full stop as decimal point: the
 * locale's decimal point, whatever its length, is replaced. Returns the characters written. */
size_t FormatPosixFloat(char *text, size_t room, float value)
{
    int n = snprintf(text, room, "%3.1f", static_cast<double>(value));
    if (n < 0)
        return 0;
    size_t len = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
    const char *point = localeconv()->decimal_point;
    size_t point_len = strlen(point);
    if (point_len == 1 && point[0] == '.')
        return len;
    char *at = point_len ? strstr(text, point) : nullptr;
    if (at == nullptr)
        return len;
    *at = '.';
    memmove(at + 1, at + point_len, len - static_cast<size_t>(at - text) - point_len + 1);
    return len - point_len + 1;
}

}  // namespace

int QIVOAudioCtrlSend(const QIVOAudioCtrlFrame *frame, char *reply, int size)
{
    if (reply == nullptr || size <= 0) {
        ERRLOG("Bad parameter");
        return Failed(EINVAL);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int result = Exchange(fd, frame, reply, size);
    int error = errno;
    close(fd);
    if (result != 0)
        errno = error;
    return result;
}

/* The command operations, one for each row of QIVO_AUDIO_CTRL_COMMANDS. */
#define DEFINE_NONE(opcode, name)                                                                  \
    int name(void)                                                                                 \
    {                                                                                              \
        return SendNone(opcode);                                                                   \
    }
#define DEFINE_INT(opcode, name)                                                                   \
    int name(int value)                                                                            \
    {                                                                                              \
        return SendInt(opcode, value);                                                             \
    }
#define DEFINE_FLOATS(opcode, name)                                                                \
    int name(const float *values)                                                                  \
    {                                                                                              \
        return SendFloats(opcode, values);                                                         \
    }
#define DEFINE_COMMAND(opcode, name, argument) DEFINE_##argument(opcode, name)
QIVO_AUDIO_CTRL_COMMANDS(DEFINE_COMMAND)
#undef DEFINE_COMMAND

void QIVOAudioCtrlFrameNone(QIVOAudioCtrlFrame *frame, int32_t opcode)
{
    memset(frame, 0, sizeof *frame);
    frame->opcode = opcode;
}

void QIVOAudioCtrlFrameInt(QIVOAudioCtrlFrame *frame, int32_t opcode, int value)
{
    QIVOAudioCtrlFrameNone(frame, opcode);
    snprintf(frame->payload, sizeof frame->payload, "%d", value);
}

void QIVOAudioCtrlFrameFloats(QIVOAudioCtrlFrame *frame, int32_t opcode, const float *values)
{
    QIVOAudioCtrlFrameNone(frame, opcode);
    size_t used = 0;
    for (int i = 0; i < QIVO_AUDIO_CTRL_FLOAT_COUNT; i++) {
        if (i > 0)
            frame->payload[used++] = ' ';
        used += FormatPosixFloat(frame->payload + used, sizeof frame->payload - used, values[i]);
    }
}

namespace {

/* Opens path as a stream for reading, unless it is anything but a regular file: a FIFO or a
 * device in its place must neither hang the lookup nor feed it. Null on failure. */
FILE *OpenRegularStream(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE *file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        file = fdopen(fd, "r");
    if (file == nullptr)
        close(fd);
    return file;
}

/* Writes text into out (room bytes, at least 1) for a log line: control characters and
 * backslashes as C escapes (\n, \t, \r, \\, \xHH), so that file content keeps one message
 * on one line. Cut, always terminated, when out is too small. */
const char *EscapeForLog(const char *text, char *out, size_t room)
{
    size_t used = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        char piece[5];
        if (*p == '\n')
            snprintf(piece, sizeof piece, "\\n");
        else if (*p == '\t')
            snprintf(piece, sizeof piece, "\\t");
        else if (*p == '\r')
            snprintf(piece, sizeof piece, "\\r");
        else if (*p == '\\')
            snprintf(piece, sizeof piece, "\\\\");
        else if (*p < 0x20 || *p == 0x7f)
            snprintf(piece, sizeof piece, "\\x%02x", *p);
        else
            snprintf(piece, sizeof piece, "%c", *p);
        size_t len = strlen(piece);
        if (used + len >= room)
            break;
        memcpy(out + used, piece, len);
        used += len;
    }
    out[used] = '\0';
    return out;
}

/* Room for a 1023-byte piece with every byte escaped as \xHH. */
constexpr size_t kLogTextSize = 4 * 1024;

/* Searches one profile file for name. Returns 1 with the trimmed value in value, 0 when the
 * file ends without a match, -1 on failure (unopenable file, a read error, a piece without a
 * colon, a failed trim). */
int EqualizerProfileFind(const char *path, const char *name, char *value, int size)
{
    FILE *file = OpenRegularStream(path);
    if (file == nullptr)
        return -1;
    char escaped[kLogTextSize];
    size_t name_len = strlen(name);
    char line[1024];
    int result = 0;
    for (;;) {
        if (fgets(line, sizeof line, file) == nullptr) {
            /* A file not read to its end was not searched: a read error is a failed search. */
            if (!feof(file))
                result = -1;
            break;
        }
        char *colon = strrchr(line, ':');
        if (colon == nullptr) {
            ERRLOG("The EQ profile [%s] is illegal.", EscapeForLog(line, escaped, sizeof escaped));
            result = -1;
            break;
        }
        /* Only the whole name matches: a line of "Rock" must not answer for "RockLive". */
        size_t key_len = static_cast<size_t>(colon - line);
        if (key_len != name_len || memcmp(line, name, key_len) != 0)
            continue;
        snprintf(value, static_cast<size_t>(size), "%s", colon + 1);
        if (QVKITStrTrimSpace(value, 0) < 0) {
            ERRLOG("Failed to trim [%s].", EscapeForLog(value, escaped, sizeof escaped));
            result = -1;
        } else {
            result = 1;
        }
        break;
    }
    fclose(file);
    return result;
}

}  // namespace

int QIVOAudioCtrlDefaultEqualizerGet(char *value, int size)
{
    char enabled[1024];
    char profile[1024];
    if (QIVOAudioConfGet("audio_enable_equalizer", enabled, sizeof enabled) <= 0)
        return 0;
    if (strcmp(enabled, "yes") != 0)
        return 0;
    if (QIVOAudioConfGet("audio_default_equalizer", profile, sizeof profile) <= 0)
        return 0;
    int found = EqualizerProfileFind(QIVO_AUDIO_EQ_SYSTEM_FILE, profile, value, size);
    if (found == -1) {
        ERRLOG("Failed to open the system EQ profile [%s].", QIVO_AUDIO_EQ_SYSTEM_FILE);
        return -1;
    }
    if (found == 1)
        return 1;
    return EqualizerProfileFind(QIVO_AUDIO_EQ_USER_FILE, profile, value, size);
}
