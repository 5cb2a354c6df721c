/* conf.cpp - libtunecfg: argument checks in front of the utility library's key/value files. */
#include "conf.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errlog.h"
#include "vkit.h"

/* The line a set writes: key, '=', the value in double quotes, a line feed. */
static const char kLineFormat[] = "%s=\"%s\"\n";

/* Whether path is a symbolic link of a user other than root and the caller: such a link, in a
 * folder its owner may write, may lead a set run as root to any file of the machine. */
static bool IsOthersLink(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != 0 && st.st_uid != geteuid();
}

int QIVOAudioConfGet(const char *key, char *value, int size)
{
    if (key == nullptr || value == nullptr || size <= 0) {
        ERRLOG("Parameter error.");
        return -1;
    }
    return QVKITFileGetKeyValue(QIVO_AUDIO_CONF_FILE, key, value, size, 0);
}

int QIVOAudioConfSet(const char *key, const char *value)
{
    if (key == nullptr || value == nullptr) {
        ERRLOG("Parameter error.");
        return -1;
    }
    if (IsOthersLink(QIVO_AUDIO_CONF_FILE)) {
        errno = EACCES;
        return -1;
    }
    return QVKITFileSetKeyValue(QIVO_AUDIO_CONF_FILE, key, value, kLineFormat);
}

int QIVOAudioConfCheck(const char *key, const char *value, int mode)
{
    if (key == nullptr || value == nullptr) {
        ERRLOG("Parameter error.");
        return 0;
    }
    return QVKITFileCheckKeyValue(QIVO_AUDIO_CONF_FILE, key, value, mode);
}

int QIVOAudioDefaultConfCheck(const char *key, const char *value, int mode)
{
    if (key == nullptr || value == nullptr) {
        ERRLOG("Parameter error.");
        return 0;
    }
    return QVKITFileCheckKeyValue(QIVO_AUDIO_DEFAULT_CONF_FILE, key, value, mode);
}
