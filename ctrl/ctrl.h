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
 * not wait. Failures are logged to syslog at LOG_ERR as "ctrl.cpp:LINE <message>". */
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
 * "socket is unwritable", "Failed to send command.", "Failed to read action [%m]". A wait that
 * fails or runs out is not logged. On -1, errno tells why, for a caller that reports it: that of
 * the failing call, ETIMEDOUT for a wait that ran out, EPIPE for a socket that became unwritable
 * or took less than the whole frame, ECONNRESET for a daemon that hung up without a reply, EINVAL
 * for a bad parameter. The command operations below leave errno the same way. */
int QIVOAudioCtrlSend(const QIVOAudioCtrlFrame *frame, char *reply, int size);

/* The frames the command operations send: frame zeroed, then opcode and the argument's text
 * (nothing; value as "%d"; the QIVO_AUDIO_CTRL_FLOAT_COUNT values as below). For a caller that
 * wants the daemon's reply, through QIVOAudioCtrlSend. */
void QIVOAudioCtrlFrameNone(QIVOAudioCtrlFrame *frame, int32_t opcode);
void QIVOAudioCtrlFrameInt(QIVOAudioCtrlFrame *frame, int32_t opcode, int value);
void QIVOAudioCtrlFrameFloats(QIVOAudioCtrlFrame *frame, int32_t opcode, const float *values);

/* Command operations. Each builds a frame with its opcode (the number in its name; 16 for the
 * multi-AirPlay notification) and its argument's text, runs QIVOAudioCtrlSend with a local
 * 8192-byte reply buffer and returns its result; the reply is dropped.
 * Integer arguments are written as "%d"; the ten values of opcode 38 as "%3.1f" each, separated
 * by single spaces, with a full stop as decimal point whatever the process's locale. */
int QIVOAudioCtrlCmd1(void);
int QIVOAudioCtrlCmd2(void);
int QIVOAudioCtrlCmd3(void);
int QIVOAudioCtrlCmd4(void);
int QIVOAudioCtrlCmd5(void);
int QIVOAudioCtrlCmd6(void);
int QIVOAudioCtrlCmd7(void);
int QIVOAudioCtrlCmd8Int(int value);
int QIVOAudioCtrlCmd9Int(int value);
int QIVOAudioCtrlCmd10(void);
int QIVOAudioCtrlCmd11Int(int value);
int QIVOAudioCtrlCmd12(void);
int QIVOAudioCtrlCmd13(void);
/* Tells the daemon that the stored multi-AirPlay selection has changed (opcode 16). */
int QIVOAudioCtrlMultiAirPlayNotify(void);
int QIVOAudioCtrlCmd31(void);
int QIVOAudioCtrlCmd32(void);
int QIVOAudioCtrlCmd34(void);
int QIVOAudioCtrlCmd35Int(int value);
int QIVOAudioCtrlCmd36(void);
int QIVOAudioCtrlCmd37(void);
/* values: QIVO_AUDIO_CTRL_FLOAT_COUNT values, sent from index 0 up. */
int QIVOAudioCtrlCmd38Floats(const float *values);
int QIVOAudioCtrlCmd39Int(int value);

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
 * the profile; -1 when a search failed: a file that cannot be opened, a piece without a colon
 * ("The EQ profile [PIECE] is illegal."), a failed trim ("Failed to trim [VALUE]."). Any failure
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
