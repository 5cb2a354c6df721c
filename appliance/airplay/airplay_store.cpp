// airplay_store.cpp - the selection store: one JSON file, replaced atomically.
#include "airplay_selection.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "hex.h"
#include "regular_file.h"
#include "utf8.h"
#include "vkit_file.h"

namespace airplay {
namespace {

// The code unit of the escape "\uXXXX" at text[i] (text[i] == '\\'), or -1.
long EscapedUnit(const char *text, size_t len, size_t i)
{
    if (i + 6 > len || text[i + 1] != 'u')
        return -1;
    long unit = 0;
    for (size_t k = i + 2; k < i + 6; k++) {
        int digit = appliance::HexDigit(text[k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Whether a string of text holds what a selection may not: a raw control character (JSON forbids
// them, but the parser lets them pass, and the writer would store each as a six-byte escape, so a
// selection could grow past what a load reads back), or a surrogate escape that is not one half
// of a pair (the parser would make it bytes that are not UTF-8, or another character).
bool HasForbiddenInString(const char *text, size_t len)
{
    bool in_string = false;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!in_string) {
            in_string = c == '"';
        } else if (c == '\\') {
            long unit = EscapedUnit(text, len, i);
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return true;  // a low half with no high half before it
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                long low = i + 6 < len && text[i + 6] == '\\' ? EscapedUnit(text, len, i + 6) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return true;
                i += 6;  // the pair's low half, checked
            }
            i++;
        } else if (c == '"') {
            in_string = false;
        } else if (c < 0x20) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseSelection(const char *text, size_t len, Json::Value *selection)
{
    if (HasForbiddenInString(text, len))
        return false;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = 8;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    try {
        if (!reader->parse(text, text + len, &parsed, nullptr))
            return false;
    } catch (const Json::Exception &) {
        return false;  // nested past the stack limit: the parser throws rather than fail
    }
    if (!parsed.isArray() || parsed.size() > AIRPLAY_STORE_MAX_DEVICES)
        return false;
    for (const Json::Value &name : parsed) {
        if (!name.isString() || !appliance::IsUtf8(name.asString().data(), name.asString().size()))
            return false;
    }
    selection->swap(parsed);
    return true;
}

}  // namespace airplay

int QIVOAudioMultiAirPlayLoad(Json::Value &selection)
{
    FILE *file = appliance::OpenRegularFile(AIRPLAY_STORE_FILE);
    if (file == nullptr) {
        if (errno != ENOENT)
            return AIRPLAY_STORE_IO_ERROR;
        selection = Json::Value(Json::arrayValue);
        return 0;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    // What Set wrote is never longer than the text it accepted.
    const size_t max_file = AIRPLAY_STORE_MAX_TEXT + 1;
    while (text.size() <= max_file && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    bool failed = ferror(file) != 0 || text.size() > max_file;
    fclose(file);
    if (failed)
        return AIRPLAY_STORE_IO_ERROR;
    Json::Value parsed;
    if (!airplay::ParseSelection(text.data(), text.size(), &parsed))
        return AIRPLAY_STORE_INVALID;
    selection.swap(parsed);
    return 0;
}

int QIVOAudioMultiAirPlaySet(const char *checked)
{
    Json::Value selection;
    size_t len = checked ? strlen(checked) : 0;
    if (checked == nullptr || len > AIRPLAY_STORE_MAX_TEXT ||
        !airplay::ParseSelection(checked, len, &selection))
        return AIRPLAY_STORE_INVALID;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, selection) + "\n";
    return QVKITFileReplace(AIRPLAY_STORE_FILE, text.data(), text.size()) == 0
               ? 0
               : AIRPLAY_STORE_IO_ERROR;
}
