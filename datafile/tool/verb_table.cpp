#include "datafile/tool/verb.h"

namespace datafile_tool {

std::span<const Verb> Verbs() {
    static constexpr Verb kVerbs[] = {
        {"cat", "cat [--scrambled] [--compressed] [--mapped] NAME",
         "writes the content of NAME to standard output", RunCat},
        {"put", "put [--scrambled] [--compressed] NAME",
         "replaces NAME with what standard input holds", RunPut},
    };
    return kVerbs;
}

}  // namespace datafile_tool
