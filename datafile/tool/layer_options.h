// The options a verb passes on to DataFile::Open, and the one NAME it works on.
#pragma once

#include <cstdint>
#include <span>

namespace datafile::tool {

struct LayerCall {
    std::uint32_t flags = 0;
    const char* name = nullptr;
};

// Accepts --scrambled and --compressed, --mapped only when `allowMapped`, and
// exactly one NAME; after "--" every argument is taken as the NAME. False, with a message on
// standard error, for anything else.
bool ParseLayerCall(const char* verb, std::span<char* const> args, bool allowMapped,
                    LayerCall* call);

}  // namespace datafile::tool
