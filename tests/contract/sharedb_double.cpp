// sharedb_double.cpp - the scripted share database (see sharedb_double.h).
#include "sharedb_double.h"

#include <stdlib.h>
#include <string.h>

#include <set>

#include "sharedb.h"

namespace sharedouble {
namespace {

Script g_script;
std::vector<Call> g_calls;
// Addresses of the records handed out and not yet freed. Get inserts, Free erases, and what is
// left is the count LiveRecords gives.
std::set<const void *> g_live;
int g_bad_frees = 0;

// Allocates with strdup so that the plain free calls in QIVOShareFree match.
char *Copy(const std::string &text)
{
    return strdup(text.c_str());
}

}  // namespace

void Use(const Script &script)
{
    g_script = script;
    g_calls.clear();
    g_live.clear();
    g_bad_frees = 0;
}

std::vector<Call> Calls()
{
    return g_calls;
}

int LiveRecords()
{
    return static_cast<int>(g_live.size());
}

int BadFrees()
{
    return g_bad_frees;
}

}  // namespace sharedouble

using sharedouble::Record;

int QIVOShareGetByAttrStr(const char *text, int attr, QIVOShareInfo **share)
{
    const sharedouble::Script &script = sharedouble::g_script;
    QIVOShareInfo *record = nullptr;
    // None and Null both leave record null; they part further down, where only None leaves the
    // caller's pointer unwritten.
    if (script.record != Record::None && script.record != Record::Null) {
        // Zeroed memory makes each text that is not filled in below a null pointer, which free
        // accepts later.
        record = static_cast<QIVOShareInfo *>(calloc(1, sizeof *record));
        if (script.record != Record::NullTexts) {
            record->comment = sharedouble::Copy(script.comment);
            if (script.record != Record::NullName)
                record->name = sharedouble::Copy(script.name);
            if (script.record != Record::NullPath)
                record->path = sharedouble::Copy(script.path);
        }
        sharedouble::g_live.insert(record);
    }
    if (script.record != Record::None)
        *share = record;
    sharedouble::g_calls.push_back({"Get", text ? text : "<null>", attr, record});
    return script.result;
}

void QIVOShareFree(QIVOShareInfo *share)
{
    sharedouble::g_calls.push_back({"Free", "", 0, share});
    // A null pointer is recorded as a call but is not counted as a bad free.
    if (share == nullptr)
        return;
    // Erasing nothing means the address is not live, as on a second free of one record. Returning
    // here keeps the double from touching memory it has already released.
    if (sharedouble::g_live.erase(share) == 0) {
        sharedouble::g_bad_frees++;
        return;
    }
    free(share->name);
    free(share->comment);
    free(share->path);
    free(share);
}
