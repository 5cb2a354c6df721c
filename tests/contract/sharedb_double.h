// sharedb_double.h - a scripted double of the platform's share database (sharedb.h), built from
// its header alone, for the endpoints' contract tests: each call is recorded with its arguments
// and answers as the script says, with any result the header allows and some it does not (a
// null record, a record whose texts are null, a record handed out with a failure).
#pragma once

#include <string>
#include <vector>

namespace sharedouble {

enum class Record {
    Whole,      // name, comment and path as scripted
    None,       // *share left as it was
    Null,       // *share set to the null pointer
    NullTexts,  // a record whose name and path are null
    NullName,   // a whole record but for its name, which is null
    NullPath,   // a whole record but for its path, which is null
};

struct Script {
    int result = 0;
    Record record = Record::Whole;
    std::string name = "Music", comment = "Songs", path = "/share/Music";
};

struct Call {
    std::string function;          // "Get" or "Free"
    std::string text;              // Get: the text looked up
    int attr = 0;                  // Get: the attribute
    const void *record = nullptr;  // Get: the record handed out; Free: the record given back
};

void Use(const Script &script);
std::vector<Call> Calls();  // since the last Use
int LiveRecords();          // records handed out and not freed, since the last Use
int BadFrees();             // frees of what the double never handed out, or handed out before

}  // namespace sharedouble
