// Small path helpers shared by the server's managers.
#pragma once

#include <string>

namespace qel2server {

// True when something stands at path (an empty path is never there).
bool QELPathExists(const std::string &path);

// Makes folder and any missing parents (mode 0700); false on an empty name or a failed mkdir.
bool QELMakeFolders(const std::string &folder);

// The folder part of path: "" when it holds no '/'.
std::string QELFolderOf(const std::string &path);

}  // namespace qel2server
