// next_call.h - the C library's own definition of a call that a fault shim defines in its place.
// Header-only.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>

namespace shim {

// The definition of the call after the shim's (RTLD_NEXT). With 64-bit file offsets on a 32-bit
// build, the C library's headers bind open, fstat and fcntl to their 64-bit variants, and so the
// shim's own definition too: large_file_name names that variant, looked up there instead, so
// that the structure and flags the shim passes on are the ones the call expects.
template <class Fn>
Fn Next(const char *name, const char *large_file_name = nullptr)
{
    if (large_file_name != nullptr && sizeof(off_t) > sizeof(long))
        name = large_file_name;
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace shim
