#include "datafile/tool/verb.h"

namespace datafile::tool {

std::span<const Verb> Verbs() {
    static constexpr Verb kVerbs[] = {
        {"cat", "cat [--scrambled] [--compressed] [--mapped] [--mount ARCHIVE]... [--] NAME",
         "writes the content of NAME to standard output, looking in the archives when it is "
         "not on disk",
         RunCat},
        {"put", "put [--scrambled] [--compressed] [--] NAME",
         "replaces NAME with what standard input holds", RunPut},
        {"pack", "pack [--scrambled] [--compressed] [--jobs N] [-v] [--] ARCHIVE DIR",
         "writes the archive of the tree under DIR", RunPack},
        {"list", "list [--long] [--null] [--] ARCHIVE",
         "prints each file of ARCHIVE with its stored length", RunList},
        {"extract",
         "extract [--scrambled] [--compressed] [--force] [-v] [--] ARCHIVE [DIR [NAME]...]",
         "writes the files of ARCHIVE (or the NAMEs) under DIR, by default the working directory",
         RunExtract},
        {"test", "test [--] ARCHIVE", "reads every file of ARCHIVE and reports each damaged one",
         RunTest},
    };
    return kVerbs;
}

}  // namespace datafile::tool
