// The two rules about paths that ORLIVAN's sources need from the file
// system (FileNameOf and FolderOf, which look only at the text, stay with the
// dialog framework's file dialogs).
#pragma once

#include <string>

namespace heightconv::system {

// A path named on the command line or dropped, as full as the open dialog
// gives it: a full path byte for byte as given, a relative one made full
// against the working directory; as given when it cannot be made full.
std::string FullPathOf(const std::string& path);

// Whether `path` leads to a folder (links followed).
bool IsFolder(const std::string& path);

// Whether `path` leads to a regular file (links followed): only such a file
// can be read without the risk of blocking (a FIFO) or never ending (a device).
bool IsRegularFile(const std::string& path);

}  // namespace heightconv::system
