// File names as the program shows and stores them. Names are bytes: a name
// from an old Windows or Mac share need not be UTF-8, and anyone who can
// drop a file can put a newline in its name. Shown in a line (status lines,
// the log, a failed file's .log, the report), a name has its control
// characters and the bytes that are not UTF-8 written as \xNN, so that it
// can neither forge a line nor break the text around it. (The watch's
// journal, where a name must come back whole, keeps its bytes.)
#pragma once

#include <string>

namespace linkconvert {

// Whether `text` is UTF-8 throughout.
bool isUtf8(const std::string& text);

// The name as a line shows it: UTF-8, one line, every byte of the name told.
std::string shownName(const std::string& name);

}  // namespace linkconvert
