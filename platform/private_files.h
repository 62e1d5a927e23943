// The program's own files that must stay the user's alone (its identity
// key, the keys it remembers): where they live, and writing them so that no
// one else can ever read them, not even for a moment.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/zentaro, or ~/.config/zentaro when that is not set; empty
// when neither variable is set.
std::string config_folder();
// Makes the folder and any missing parents, the new ones with mode 0700;
// -1 with errno set on failure, 0 otherwise.
int make_private_folder(const std::string &path);
// Replaces the file's content as a whole: written to a new file of mode
// 0600 beside it, synced and renamed over it, so a reader sees the old or
// the new content and never a part. -1 with errno set on failure.
int write_private_file(const std::string &path, const std::string &content);
// Reads the whole file into content; -1 with errno set on failure (ENOENT
// when it does not exist).
int read_private_file(const std::string &path, std::string &content);
