// fuzz_store_roundtrip.cpp - property target of the selection store on its real file (run inside
// testkit/isolate). Checks: a "checked" text that the store accepts loads back as exactly
// the selection it holds; a refused one leaves the stored selection as it was; the load's reply,
// written as the endpoint writes it, is valid UTF-8 JSON that parses back to the same value.
#include <string.h>

#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "airplay_selection.h"
#include "fuzz_input.h"

namespace {

const char kBefore[] = "[\"Before\"]";

Json::Value Parse(const std::string &text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    FUZZ_CHECK(reader->parse(text.data(), text.data() + text.size(), &value, nullptr));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string checked(reinterpret_cast<const char *>(data),
                        strnlen(reinterpret_cast<const char *>(data), size));
    FUZZ_CHECK(QIVOAudioMultiAirPlaySet(kBefore) == 0);
    Json::Value expected;
    bool acceptable = airplay::ParseSelection(checked.data(), checked.size(), &expected) &&
                      checked.size() <= AIRPLAY_STORE_MAX_TEXT;
    int result = QIVOAudioMultiAirPlaySet(checked.c_str());
    FUZZ_CHECK((result == 0) == acceptable);
    Json::Value loaded;
    FUZZ_CHECK(QIVOAudioMultiAirPlayLoad(loaded) == 0);
    FUZZ_CHECK(loaded == (result == 0 ? expected : Parse(kBefore)));

    Json::Value reply;
    reply["selectedAirPlay"] = loaded;
    reply["success"] = true;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string body = Json::writeString(builder, reply);
    FUZZ_CHECK(IsValidUtf8(body));
    FUZZ_CHECK(Parse(body) == reply);
    return 0;
}
