// airplay_store.cpp - the selection store: one JSON file, replaced atomically.
#include "airplay_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

namespace airplay {
namespace {

// Whether a string of text holds a raw control character. JSON forbids them there, but the
// parser lets them pass, and the writer would store each as a six-byte escape: a selection could
// then grow past what a load reads back.
bool HasRawControlInString(const char *text, size_t len)
{
    bool in_string = false;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!in_string) {
            in_string = c == '"';
        } else if (c == '\\') {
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
    if (HasRawControlInString(text, len))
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
        if (!name.isString())
            return false;
    }
    *selection = parsed;
    return true;
}

}  // namespace airplay

namespace {

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

int QIVOAudioMultiAirPlayLoad(Json::Value &selection)
{
    FILE *file = fopen(AIRPLAY_STORE_FILE, "re");
    if (file == nullptr) {
        if (errno != ENOENT)
            return -1;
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
    Json::Value parsed;
    if (failed || !airplay::ParseSelection(text.data(), text.size(), &parsed))
        return -1;
    selection = parsed;
    return 0;
}

int QIVOAudioMultiAirPlaySet(const char *checked)
{
    Json::Value selection;
    if (checked == nullptr || strlen(checked) > AIRPLAY_STORE_MAX_TEXT ||
        !airplay::ParseSelection(checked, strlen(checked), &selection))
        return -1;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, selection) + "\n";

    std::string target = AIRPLAY_STORE_FILE;
    std::string folder = FolderOf(target);
    std::string temp = target + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return -1;
    }
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
