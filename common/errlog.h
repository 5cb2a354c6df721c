/* errlog.h - how the system's own code reports a failure to the system log.
 *
 * ERRLOG(fmt, ...) sends one message at LOG_ERR (facility user: nothing calls openlog) whose text
 * is "FILE:LINE " followed by fmt, where FILE is the base name of the source file that logs and
 * LINE the line of the ERRLOG call. fmt may end in "[%m]" for the text of errno. */
#ifndef ERRLOG_H
#define ERRLOG_H

#include <syslog.h>

#define ERRLOG(fmt, ...) syslog(LOG_ERR, "%s:%d " fmt, __FILE_NAME__, __LINE__, ##__VA_ARGS__)

#endif
