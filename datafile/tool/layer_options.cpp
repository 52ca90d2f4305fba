#include "datafile/tool/layer_options.h"

#include <cstdio>
#include <cstring>

#include "datafile/data_file.h"

namespace datafile::tool {

bool ParseLayerCall(const char* verb, std::span<char* const> args, bool allowMapped,
                    LayerCall* call) {
    *call = LayerCall{};
    bool operandsOnly = false;
    for (const char* arg : args) {
        if (!operandsOnly && std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
        } else if (operandsOnly || arg[0] != '-' || arg[1] == '\0') {
            if (call->name) {
                std::fprintf(stderr, "datafile %s: one NAME only\n", verb);
                return false;
            }
            call->name = arg;
        } else if (std::strcmp(arg, "--scrambled") == 0) {
            call->flags |= DF_SCRAMBLED;
        } else if (std::strcmp(arg, "--compressed") == 0) {
            call->flags |= DF_COMPRESSED;
        } else if (allowMapped && std::strcmp(arg, "--mapped") == 0) {
            call->flags |= DF_MAPPED;
        } else {
            std::fprintf(stderr, "datafile %s: unknown option '%s'\n", verb, arg);
            return false;
        }
    }
    if (!call->name) {
        std::fprintf(stderr, "datafile %s: NAME is missing\n", verb);
        return false;
    }
    return true;
}

}  // namespace datafile::tool
