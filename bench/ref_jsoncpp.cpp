// ref_jsoncpp.cpp - the floor our dependencies set: the same reply built and printed with
// jsoncpp by a dynamically linked C++ program.
#include <stdio.h>

#include <json/value.h>
#include <json/writer.h>

int main()
{
    Json::Value reply;
    reply["selectedAirPlay"] = Json::Value(Json::arrayValue);
    reply["success"] = true;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::string body = Json::writeString(builder, reply);
    printf("Content-Type: text/plain; charset=\"UTF-8\"\r\n\r\n%s\n", body.c_str());
    return 1;
}
