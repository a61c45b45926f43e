// The configuration file of a service that watches several folders, each
// with its own link and options. TOML (read with toml++):
//
//   jobs = 2                                   # optional, for the process
//   log = "/var/log/linkconvert/watch.log"
//   report = "/var/log/linkconvert/watch.jsonl"
//
//   [[watch]]
//   in = "/srv/hot/press-a/in"
//   out = "/srv/hot/press-a/out"
//   link = "/srv/links/srgb-to-press-a.icc"
//   compress = "zstd"                          # any conversion option, by
//   depth = 16                                 # its long name
//
// Paths that are not absolute are taken from the file's folder. A key the
// file does not know is an error, so that a misspelt option is not quietly
// left out.
#pragma once

#include <string>

#include "HotFolders.h"

namespace linkconvert {

// Reads the file into `settings`. False, with `reason` (naming the line
// where there is one), when it cannot be read or says something it must not.
bool readWatchConfig(const std::string& path, HotFolderSettings& settings, std::string& reason);

}  // namespace linkconvert
