// airplay_double.h - a scripted double of the platform's selection store (airplay_store.h),
// built from its header alone, for the endpoints' contract tests: each call is recorded with
// its arguments and answers as the script says, with any result the header allows and some it
// does not (a positive result other than AIRPLAY_STORE_INVALID, a selection that is no array).
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace airplaydouble {

struct Script {
    int load_result = 0;
    Json::Value selection = Json::Value(Json::arrayValue);  // what a load fills in
    int set_result = 0;
};

struct Call {
    std::string function;    // "Load" or "Set"
    std::string checked;     // Set: the text it was given
    bool null_text = false;  // Set: a null text; Load: a selection not null on entry
};

void Use(const Script &script);
std::vector<Call> Calls();  // since the last Use

}  // namespace airplaydouble
