/* conf.cpp - libtunecfg: argument checks in front of the utility library's key/value files. */
#include "conf.h"

#include "errlog.h"
#include "vkit.h"

/* The line a set writes: key, '=', the value in double quotes, a line feed. */
static const char kLineFormat[] = "%s=\"%s\"\n";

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
