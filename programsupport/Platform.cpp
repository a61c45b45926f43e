/*
 * Puts a POSIX or Windows call, chosen at compile time, behind each question. The functions share
 * no state and can be called in any order. processRunning and hostName turn a system refusal into
 * an ordinary answer, so their callers have no error to handle.
 */
#include "Platform.h"

#include <ctime>
#include <filesystem>
#include <limits>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace programsupport {

unsigned long processId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

bool processRunning(unsigned long id) {
#ifdef _WIN32
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        // Being denied access still proves that a process has this id.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // kill() reads 0 and negative numbers as process groups, so 0 and ids too large for pid_t are
    // answered before it is called.
    if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 delivers nothing; it only tests whether the process exists.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

std::string hostName() {
#ifdef _WIN32
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &length) == 0) {
        return "unknown host";
    }
    return std::filesystem::path(std::wstring(name, length)).u8string();
#else
    // Zero-filled and offered one byte short, so a cut-off name still ends in NUL.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "unknown host";
    }
    return name;
#endif
}

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

}  // namespace programsupport
