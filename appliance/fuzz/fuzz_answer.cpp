// fuzz_answer.cpp - property target of the web layer's answer: whatever the request, a handler
// that goes through the endpoints' dispatch yields exactly one well-formed answer on standard
// output: a header block (an optional "Status: NNN ..." line, then "Content-Type: ...") ended by
// a blank line, then one line of valid UTF-8 JSON that parses to an object with a boolean
// "success", and nothing after it. Runs inside testkit/isolate: the request comes through the real CGI
// environment and standard input, the access file from its real path.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <json/reader.h>

#include "action_handler.h"
#include "fuzz_input.h"

namespace {

// A handler with one action that answers and one that answers an error, dispatched as the
// endpoints dispatch: authorised as an administrator, "action" compared exactly.
class FuzzHandler : public ActionHandler {
public:
    bool Process() override
    {
        if (!Web().IsAuthorized(nullptr, 3, CGI_POSITION_ANY))
            return false;
        const char *action = Web().In("action", nullptr);
        if (action == nullptr)
            return false;
        Json::Value reply;
        if (strcmp(action, "echo") == 0) {
            const char *value = Web().In("value", nullptr);
            reply["value"] = value ? value : "";
            SetSuccess(reply, true);
        } else if (strcmp(action, "fail") == 0) {
            SetError(reply, "common", "error_system", __LINE__);
        } else {
            return false;
        }
        PrintResponse(std::move(reply), "text/plain; charset=\"UTF-8\"");
        return true;
    }
};

// An in-memory file holding text, at the start.
int MemoryFile(const std::string &text)
{
    int fd = memfd_create("fuzz", 0);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string ReadAll(int fd)
{
    lseek(fd, 0, SEEK_SET);
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

void CheckAnswer(const std::string &out)
{
    size_t blank = out.find("\r\n\r\n");
    FUZZ_CHECK(blank != std::string::npos);
    std::string head = out.substr(0, blank + 2), body = out.substr(blank + 4);
    if (head.compare(0, 8, "Status: ") == 0) {
        FUZZ_CHECK(head.size() > 12 && head.compare(11, 1, " ") == 0);
        head = head.substr(head.find("\r\n") + 2);
    }
    FUZZ_CHECK(head == "Content-Type: text/plain; charset=\"UTF-8\"\r\n");
    FUZZ_CHECK(!body.empty() && body.back() == '\n');
    FUZZ_CHECK(IsValidUtf8(body));
    FUZZ_CHECK(body.find('\n') == body.size() - 1);  // one line, the only one
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value reply;
    FUZZ_CHECK(reader->parse(body.data(), body.data() + body.size() - 1, &reply, nullptr));
    FUZZ_CHECK(reply.isObject() && reply["success"].isBool());
}

const char *const kMethods[] = {"GET", "POST", "HEAD", "PUT"};
const char *const kTypes[] = {"application/x-www-form-urlencoded", "text/plain", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        FUZZ_CHECK(system("mkdir -p /etc/webcgi && echo admin:3 > /etc/webcgi/access") == 0);
        return true;
    }();
    (void)once;
    FuzzInput input(data, size);
    unsigned char flags = input.Byte();
    std::string query = input.Next(), body = input.Next();
    setenv("REQUEST_METHOD", kMethods[flags % 4], 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    setenv("CONTENT_TYPE", kTypes[(flags >> 2) % 3], 1);
    std::string length = (flags & 0x20) ? input.Next() : std::to_string(body.size());
    setenv("CONTENT_LENGTH", length.c_str(), 1);
    if (flags & 0x40)
        setenv("REMOTE_USER", "admin", 1);
    else
        unsetenv("REMOTE_USER");

    int saved_in = dup(0), saved_out = dup(1);
    int in = MemoryFile(body), out = MemoryFile("");
    dup2(in, 0);
    dup2(out, 1);
    {
        FuzzHandler handler;
        handler.Process();
    }
    fflush(stdout);
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    std::string answer = ReadAll(out);
    close(in);
    close(out);
    CheckAnswer(answer);
    return 0;
}
