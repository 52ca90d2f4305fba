/*
 * Reads a decimal count digit by digit, leaving *jobs untouched when it refuses the text.
 */
#include "datafile/tool/jobs_option.h"

namespace datafile::tool {

bool ParseJobs(const char* text, unsigned* jobs) {
    unsigned value = 0;
    if (*text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        // Tested after each digit, so value never passes 10249 and a long string cannot overflow
        // it.
        if (value > 1024) return false;
    }
    if (value == 0) return false;
    *jobs = value;
    return true;
}

}  // namespace datafile::tool
