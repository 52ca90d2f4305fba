// ORLIVAN's rules about paths, in one place: those that look only at the
// text (FileNameOf, FileTitleOf, FolderOf: separated as the platform's file
// dialogs separate, so on POSIX a backslash is part of a name) and those that
// ask the file system (FullPathOf, IsFolder, IsRegularFile).
#pragma once

#include <string>

namespace heightconv::system {

// The separators of the platform's paths ("/", and "/\\" on Windows) and
// whether a path may start with a drive ("C:\\"); each platform's file
// names say.
extern const char kPathSeparators[];
extern const bool kPathsHaveDrives;

// The last component of a path: after the last '/', and on Windows also '\'.
std::string FileNameOf(const std::string& path);
// A file name without its last extension; a leading dot starts no extension.
std::string FileTitleOf(const std::string& fileName);
// The folder part of a path, separated as FileNameOf separates it, without
// its last separator ("/" and "C:\\" stay whole); empty for a bare name.
std::string FolderOf(const std::string& path);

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
