// sharedb.cpp - the share database's calls, over the share list of smb.conf (smb_conf.h).
#include "sharedb.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "smb_conf.h"

#ifndef SHAREDB_SMB_CONF
#define SHAREDB_SMB_CONF "/etc/samba/smb.conf"
#endif

namespace {

// The copy comes from malloc because QIVOShareFree releases it with free; an empty text still gets
// one byte for its NUL, so null means only that the allocation failed.
char *Copy(const std::string &text)
{
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Test aid of the stand-in: with SHAREDB_TRACE naming a file, every call is appended to it.
void Trace(const char *what, const void *record)
{
    const char *trace = getenv("SHAREDB_TRACE");
    if (trace == nullptr)
        return;
    // Append mode keeps the lines of earlier calls, and "e" closes the descriptor on exec.
    FILE *file = fopen(trace, "ae");
    if (file == nullptr)
        return;
    fprintf(file, "%s %s\n", what, record ? "record" : "null");
    fclose(file);
}

}  // namespace

int QIVOShareGetByAttrStr(const char *text, int attr, QIVOShareInfo **share)
{
    if (text == nullptr || share == nullptr)
        return -1;
    sharedb::ShareDef found;
    int result = sharedb::FindShareInFile(SHAREDB_SMB_CONF, text, &found);
    if (result != 0)
        return result < 0 ? -1 : 1;
    // Tested after the lookup, so an unreadable file gives -1 whatever attr is.
    if (attr != QIVO_SHARE_ATTR_PATH)
        return 1;
    // Zeroed, so that QIVOShareFree can take a partly filled record: free accepts the null
    // members.
    QIVOShareInfo *record = static_cast<QIVOShareInfo *>(calloc(1, sizeof *record));
    if (record == nullptr)
        return -1;
    record->name = Copy(found.name);
    record->comment = Copy(found.comment);
    record->path = Copy(found.path);
    if (!record->name || !record->comment || !record->path) {
        QIVOShareFree(record);
        return -1;
    }
    Trace("get", record);
    *share = record;
    return 0;
}

void QIVOShareFree(QIVOShareInfo *share)
{
    // Traced ahead of the null test, so releasing null is logged too, as "free null".
    Trace("free", share);
    if (share == nullptr)
        return;
    free(share->name);
    free(share->comment);
    free(share->path);
    free(share);
}
