/*
 * Converts the wide arguments of a Windows start to UTF-8, switches both output streams to binary
 * and hands control to the given run, whose result becomes the exit code. Elsewhere it compiles to
 * nothing.
 */
#include "ConsoleProgram.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace programsupport {

namespace {

std::string toUtf8(const wchar_t* text) {
    // A length of -1 makes the count include the terminating NUL: "ab" gives 3, empty text 1 and a
    // failure 0.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return std::string();
    }
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();  // the terminating NUL, which the string keeps anyway
    return result;
}

}  // namespace

int runConsoleProgram(int argc, wchar_t* argv[], ProgramRun run) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        words.push_back(toUtf8(argv[i]));
    }
    std::vector<char*> utf8Argv;
    utf8Argv.reserve(words.size() + 1);
    // The pointers lead into the strings of `words`, which must stay unchanged until the run
    // returns.
    for (std::string& word : words) {
        utf8Argv.push_back(word.data());
    }
    utf8Argv.push_back(nullptr);
    return run(argc, utf8Argv.data());
}

}  // namespace programsupport

#endif  // _WIN32
