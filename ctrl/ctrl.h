/* ctrl.h - client of the audio daemon's control channel, and the default equalizer lookup.
 *
 * Every command is one exchange on a connection of its own to the daemon's Unix-domain stream
 * socket QIVO_AUDIO_CTRL_SOCKET: connect, write one control frame of 8196 bytes, wait for the
 * reply, read it once, close. A command succeeds when the daemon answers with at least one byte
 * within the time limit; the reply's content is never interpreted.
 *
 * All functions return 0 on success and -1 on any failure. None allocates memory, keeps state
 * between calls or raises SIGPIPE. Each blocks the calling thread for at most three limits of
 * QIVO_AUDIO_CTRL_WAIT_MS: the connect (a listener that does not accept, its backlog full, is
 * tried again until the limit and then fails as a connect), the wait until the socket is
 * writable and the wait for the reply. The write of the one frame into a fresh connection does
 * not wait. Failures are logged to syslog at LOG_ERR as "ctrl.cpp:LINE <message>".
 *
 * Who answers is checked. The socket lies in /tmp, where every account of the machine may make
 * files, so whoever binds the path first would otherwise be sent the frame and be believed.
 * Once connected, and before a byte is sent, the listener's user (SO_PEERCRED: the user it had
 * when it began to listen) must be root or the daemon's user that the firmware's build names:
 * by name (cmake -DCTRL_DAEMON_USER=NAME, looked up in the user database at each connect, since
 * a system user's number differs from machine to machine) or by number (-DCTRL_DAEMON_UID=N).
 * The caller's own user is believed only where the build says so (-DCTRL_TRUST_CALLERS_USER=ON):
 * the endpoints run as the web server's user, as every other program of that server does, and
 * any of them could otherwise pose as the daemon. Anyone else fails the exchange: nothing is
 * sent, errno is EPERM, and one line is logged,
 * "Refused /tmp/qivoaudiod.sock: it is held by uid N, not by the daemon's user." */
#ifndef CTRL_H
#define CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QIVO_AUDIO_CTRL_SOCKET "/tmp/qivoaudiod.sock"

enum {
    QIVO_AUDIO_CTRL_PAYLOAD_SIZE = 8192, /* bytes of payload in every frame */
    QIVO_AUDIO_CTRL_REPLY_SIZE = 8192,   /* reply buffer of every command operation */
    QIVO_AUDIO_CTRL_WAIT_MS = 10000,     /* limit of each of the two waits */
    QIVO_AUDIO_CTRL_FLOAT_COUNT = 10     /* values of opcode 38 */
};

/* The request on the wire, sent whole: the opcode in host byte order (little-endian on x86),
 * then the argument as text, terminated and zero-filled to the end of the payload. */
typedef struct QIVOAudioCtrlFrame {
    int32_t opcode;
    char payload[QIVO_AUDIO_CTRL_PAYLOAD_SIZE];
} QIVOAudioCtrlFrame;

/* Runs one exchange: sends all 8196 bytes of frame, then reads the daemon's reply once into
 * reply (size bytes, zeroed in full before the read, so a reply shorter than size is
 * terminated). Returns 0 when the daemon answered with at least one byte, -1 otherwise.
 * A null reply or a size below 1 fails with "Bad parameter" before any socket is made.
 * Logged failures: "Bad parameter", "Failed to connect to /tmp/qivoaudiod.sock. [%m]",
 * "Refused /tmp/qivoaudiod.sock: it is held by uid N, not by the daemon's user.",
 * "socket is unwritable", "Failed to send command.", "Failed to read action [%m]". A wait that
 * fails or runs out is not logged. On -1, errno tells why, for a caller that reports it: that of
 * the failing call, ETIMEDOUT for a wait that ran out, EPERM for a listener of another user
 * (above), EPIPE for a socket that became unwritable or took less than the whole frame,
 * ECONNRESET for a daemon that hung up without a reply, EINVAL for a bad parameter. The command
 * operations below leave errno the same way. */
int QIVOAudioCtrlSend(const QIVOAudioCtrlFrame *frame, char *reply, int size);

/* The frames the command operations send: frame zeroed, then opcode and the argument's text
 * (nothing; value as "%d"; the QIVO_AUDIO_CTRL_FLOAT_COUNT values as below). For a caller that
 * wants the daemon's reply, through QIVOAudioCtrlSend. */
void QIVOAudioCtrlFrameNone(QIVOAudioCtrlFrame *frame, int32_t opcode);
void QIVOAudioCtrlFrameInt(QIVOAudioCtrlFrame *frame, int32_t opcode, int value);
void QIVOAudioCtrlFrameFloats(QIVOAudioCtrlFrame *frame, int32_t opcode, const float *values);

/* Command operations. Each builds a frame with its opcode and its argument's text, runs
 * QIVOAudioCtrlSend with a local 8192-byte reply buffer and returns its result; the reply is
 * dropped. Integer arguments are written as "%d"; the QIVO_AUDIO_CTRL_FLOAT_COUNT values of
 * opcode 38 (sent from index 0 up) as "%3.1f" each, separated by single spaces, with a full stop
 * as decimal point whatever the process's locale. QIVOAudioCtrlMultiAirPlayNotify tells the
 * daemon that the stored multi-AirPlay selection has changed.
 *
 * The commands, one row each, X(OPCODE, NAME, ARGUMENT) with ARGUMENT NONE (int NAME(void)),
 * INT (int NAME(int value)) or FLOATS (int NAME(const float *values)): the one list from which
 * the declarations below, the definitions and audioctl's list are made. */
#define QIVO_AUDIO_CTRL_COMMANDS(X)                                                                \
    X(1, QIVOAudioCtrlCmd1, NONE)                                                                  \
    X(2, QIVOAudioCtrlCmd2, NONE)                                                                  \
    X(3, QIVOAudioCtrlCmd3, NONE)                                                                  \
    X(4, QIVOAudioCtrlCmd4, NONE)                                                                  \
    X(5, QIVOAudioCtrlCmd5, NONE)                                                                  \
    X(6, QIVOAudioCtrlCmd6, NONE)                                                                  \
    X(7, QIVOAudioCtrlCmd7, NONE)                                                                  \
    X(8, QIVOAudioCtrlCmd8Int, INT)                                                                \
    X(9, QIVOAudioCtrlCmd9Int, INT)                                                                \
    X(10, QIVOAudioCtrlCmd10, NONE)                                                                \
    X(11, QIVOAudioCtrlCmd11Int, INT)                                                              \
    X(12, QIVOAudioCtrlCmd12, NONE)                                                                \
    X(13, QIVOAudioCtrlCmd13, NONE)                                                                \
    X(16, QIVOAudioCtrlMultiAirPlayNotify, NONE)                                                   \
    X(31, QIVOAudioCtrlCmd31, NONE)                                                                \
    X(32, QIVOAudioCtrlCmd32, NONE)                                                                \
    X(34, QIVOAudioCtrlCmd34, NONE)                                                                \
    X(35, QIVOAudioCtrlCmd35Int, INT)                                                              \
    X(36, QIVOAudioCtrlCmd36, NONE)                                                                \
    X(37, QIVOAudioCtrlCmd37, NONE)                                                                \
    X(38, QIVOAudioCtrlCmd38Floats, FLOATS)                                                        \
    X(39, QIVOAudioCtrlCmd39Int, INT)

#define QIVO_AUDIO_CTRL_PARAMETERS_NONE void
#define QIVO_AUDIO_CTRL_PARAMETERS_INT int value
#define QIVO_AUDIO_CTRL_PARAMETERS_FLOATS const float *values
#define QIVO_AUDIO_CTRL_DECLARE(opcode, name, argument)                                            \
    int name(QIVO_AUDIO_CTRL_PARAMETERS_##argument);
QIVO_AUDIO_CTRL_COMMANDS(QIVO_AUDIO_CTRL_DECLARE)
#undef QIVO_AUDIO_CTRL_DECLARE

/* Default equalizer profile.
 *
 * When the settings file (conf.h) holds audio_enable_equalizer="yes" (exactly) and names a
 * profile in audio_default_equalizer, the profile is looked up in QIVO_AUDIO_EQ_SYSTEM_FILE and,
 * only when that file was read to its end without it, in QIVO_AUDIO_EQ_USER_FILE. A profile file
 * holds lines NAME:VALUE, split at the last colon; the first line whose name part is exactly
 * the profile's name wins; every line read before it must hold a colon. Lines are read in pieces
 * of at most 1023 bytes, each examined as a line of its own.
 *
 * Writes the profile's value, with the white space around it removed, into value (size bytes,
 * at least 1; a longer value is cut to size - 1 characters before trimming) and returns 1. Returns
 * 0, value untouched, when the equalizer is not enabled, no default is set or neither file holds
 * the profile; -1 when a search failed: a file that cannot be opened or read to its end (a read
 * error), a piece without a colon ("The EQ profile [PIECE] is illegal."), a failed trim ("Failed to trim [VALUE]."). Any failure
 * of the system file's search also logs "Failed to open the system EQ profile [PATH]." and the
 * user file is then not searched. PIECE and VALUE are logged with control characters and
 * backslashes as C escapes (a piece's line feed as \n), so that every message is one line. A
 * profile file that is not a regular file (a FIFO, a device, a folder) cannot be opened. */
#define QIVO_AUDIO_EQ_SYSTEM_FILE "/var/packages/Sonavell/target/etc/equalizer.system"
#define QIVO_AUDIO_EQ_USER_FILE "/var/packages/Sonavell/etc/equalizer.user"

int QIVOAudioCtrlDefaultEqualizerGet(char *value, int size);

#ifdef __cplusplus
}
#endif

#endif
