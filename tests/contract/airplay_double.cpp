// airplay_double.cpp - the scripted selection store (see airplay_double.h).
#include "airplay_double.h"

#include "airplay_store.h"

namespace airplaydouble {
namespace {

// Both store functions append a Call to one shared list and answer from one shared script. Use
// must come before each scenario, since it replaces the script and empties the list.
Script g_script;
std::vector<Call> g_calls;

}  // namespace

void Use(const Script &script)
{
    g_script = script;
    g_calls.clear();
}

std::vector<Call> Calls()
{
    return g_calls;
}

}  // namespace airplaydouble

int QIVOAudioMultiAirPlayLoad(Json::Value &selection)
{
    airplaydouble::Call call;
    call.function = "Load";
    // Recorded before the assignment below overwrites what the caller passed in.
    call.null_text = !selection.isNull();
    airplaydouble::g_calls.push_back(call);
    selection = airplaydouble::g_script.selection;
    return airplaydouble::g_script.load_result;
}

int QIVOAudioMultiAirPlaySet(const char *checked)
{
    airplaydouble::Call call;
    call.function = "Set";
    // A std::string cannot be built from null, so null is stored as empty and null_text tells the
    // two apart.
    call.checked = checked ? checked : "";
    call.null_text = checked == nullptr;
    airplaydouble::g_calls.push_back(call);
    return airplaydouble::g_script.set_result;
}
