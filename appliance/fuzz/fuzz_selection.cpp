// fuzz_selection.cpp - the selection store's acceptance of "checked". Checks: what is accepted is
// an array of at most AIRPLAY_STORE_MAX_DEVICES strings, and its stored form parses back to the
// same value.
#include <stdio.h>
#include <stdlib.h>

#include <json/writer.h>

#include "airplay_selection.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json::Value selection;
    if (!airplay::ParseSelection(reinterpret_cast<const char *>(data), size, &selection))
        return 0;
    FUZZ_CHECK(selection.isArray() && selection.size() <= AIRPLAY_STORE_MAX_DEVICES);
    for (const Json::Value &name : selection)
        FUZZ_CHECK(name.isString());
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string stored = Json::writeString(builder, selection);
    FUZZ_CHECK(stored.size() <= size);  // a load reads back all that a set accepted
    Json::Value again;
    FUZZ_CHECK(airplay::ParseSelection(stored.data(), stored.size(), &again));
    FUZZ_CHECK(again == selection);
    return 0;
}
