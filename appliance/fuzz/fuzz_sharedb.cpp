// fuzz_sharedb.cpp - the share definition parser and the path matcher. Checks: the normal form
// is idempotent; a found share's normal path contains the normal text on a component boundary,
// and no longer share path does; the lookup in a file (the endpoint's route) finds the share
// the list finds (run inside testkit/isolate: the file is written under /tmp).
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_input.h"
#include "smb_conf.h"

namespace {

bool Holds(const std::string &root, const std::string &target)
{
    return root == "/" || target == root ||
           (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
            target[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    std::string text = input.Next();
    std::string conf = input.Next();
    std::vector<sharedb::ShareDef> shares;
    if (!sharedb::ParseSmbConf(conf.data(), conf.size(), &shares))
        return 0;
    std::string normal = sharedb::NormalisePath(text);
    FUZZ_CHECK(sharedb::NormalisePath(normal) == normal);
    FUZZ_CHECK(normal.empty() || (normal[0] == '/' && normal.find("//") == std::string::npos));
    for (const sharedb::ShareDef &share : shares)
        FUZZ_CHECK(!sharedb::NormalisePath(share.path).empty());

    const sharedb::ShareDef *found = sharedb::FindShareByPath(shares, text);
    WriteWhole("/tmp/smb.conf", conf);
    sharedb::ShareDef in_file;
    int result = sharedb::FindShareInFile("/tmp/smb.conf", text, &in_file);
    FUZZ_CHECK(result == (found ? 0 : 1));
    FUZZ_CHECK(found == nullptr || (in_file.name == found->name && in_file.path == found->path &&
                                    in_file.comment == found->comment));
    if (found == nullptr) {
        for (const sharedb::ShareDef &share : shares)
            FUZZ_CHECK(normal.empty() || !Holds(sharedb::NormalisePath(share.path), normal));
        return 0;
    }
    std::string root = sharedb::NormalisePath(found->path);
    FUZZ_CHECK(!normal.empty() && Holds(root, normal));
    for (const sharedb::ShareDef &share : shares) {
        std::string other = sharedb::NormalisePath(share.path);
        FUZZ_CHECK(!(other.size() > root.size() && Holds(other, normal)));
    }
    return 0;
}
