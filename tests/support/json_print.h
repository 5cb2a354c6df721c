// json_print.h - how a failing expectation shows a Json::Value: as its compact JSON text, not
// as the object's bytes. GoogleTest finds this PrintTo by argument-dependent lookup.
#pragma once

#include <json/value.h>
#include <json/writer.h>

#include <ostream>

namespace Json {

inline void PrintTo(const Value &value, std::ostream *os)
{
    StreamWriterBuilder builder;
    builder["indentation"] = "";
    *os << writeString(builder, value);
}

}  // namespace Json
