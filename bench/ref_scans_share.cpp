// ref_scans_share.cpp - what reading the share file costs at the least: loads exactly the shared
// objects share_lookup_cgi loads, reads /etc/samba/smb.conf to its end in chunks counting its
// lines (the least any reader of it does), and prints ref_jsoncpp's reply.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <json/value.h>
#include <json/writer.h>

int main()
{
    int fd = open("/etc/samba/smb.conf", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    static char chunk[65536];
    unsigned long lines = 0;
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        for (const char *p = chunk, *end = chunk + got;
             (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))); p++)
            lines++;
    }
    close(fd);
    Json::Value reply;
    reply["selectedAirPlay"] = Json::Value(Json::arrayValue);
    reply["success"] = lines > 0;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::string body = Json::writeString(builder, reply);
    printf("Content-Type: text/plain; charset=\"UTF-8\"\r\n\r\n%s\n", body.c_str());
    return 1;
}
