// vkit_double.cpp - the scripted utility library (see vkit_double.h).
#include "vkit_double.h"

#include <string.h>

#include <mutex>

#include "vkit.h"

namespace vkitdouble {
namespace {

std::mutex g_lock;
Script g_script;
std::vector<Call> g_calls;

void Record(Call call)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(std::move(call));
}

// Keeps a null argument apart from an empty one in the record, and avoids building a std::string
// from null, which is undefined.
std::string Text(const char *text)
{
    return text ? text : "<null>";
}

}  // namespace

void Use(const Script &script)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_script = script;
    g_calls.clear();
}

std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}

}  // namespace vkitdouble

using vkitdouble::Call;
using vkitdouble::g_script;

extern "C" {

int QVKITStrTrimSpace(char *text, int mode)
{
    Call call;
    call.function = "trim";
    call.value = vkitdouble::Text(text);
    call.mode = mode;
    // Recorded before the text is changed in place, so the call holds what the caller passed,
    // blanks included.
    vkitdouble::Record(call);
    if (g_script.trim_result < 0 || text == nullptr)
        return -1;
    size_t len = strlen(text), start = 0;
    // strchr also matches the terminating zero, so the length test has to stop the scan first.
    while (start < len && strchr(" \t\n\v\f\r", text[start]))
        start++;
    // Bounded by start, so a text of blanks alone ends with a length of 0 and not below it.
    while (len > start && strchr(" \t\n\v\f\r", text[len - 1]))
        len--;
    // The ranges may overlap, hence memmove. For " 4 2 \n" the length is 6, start becomes 1 and
    // len 4, so three characters move to the front and 3 is returned.
    memmove(text, text + start, len - start);
    text[len - start] = '\0';
    return static_cast<int>(len - start);
}

int QVKITFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags)
{
    Call call;
    call.function = "get";
    call.path = vkitdouble::Text(path);
    call.key = vkitdouble::Text(key);
    call.buffer = value;
    call.size = size;
    call.flags = flags;
    vkitdouble::Record(call);
    auto found = g_script.gets.find(vkitdouble::Text(key));
    if (found == g_script.gets.end())
        return 0;
    // snprintf cuts the text to size - 1 characters and ends it with a zero. The scripted result
    // is returned even when the text was cut or not written.
    if (found->second.writes && value != nullptr && size > 0)
        snprintf(value, static_cast<size_t>(size), "%s", found->second.text.c_str());
    return found->second.result;
}

// Stores nothing and never applies the format: a later get still answers from the script.
int QVKITFileSetKeyValue(const char *path, const char *key, const char *value, const char *format)
{
    Call call;
    call.function = "set";
    call.path = vkitdouble::Text(path);
    call.key = vkitdouble::Text(key);
    call.value = vkitdouble::Text(value);
    call.format = vkitdouble::Text(format);
    vkitdouble::Record(call);
    return g_script.set_result;
}

int QVKITFileCheckKeyValue(const char *path, const char *key, const char *value, int mode)
{
    Call call;
    call.function = "check";
    call.path = vkitdouble::Text(path);
    call.key = vkitdouble::Text(key);
    call.value = vkitdouble::Text(value);
    call.mode = mode;
    vkitdouble::Record(call);
    return g_script.check_result;
}

}  // extern "C"
