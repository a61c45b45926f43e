#include "Process.h"

#ifdef _WIN32
// Windows: CreateProcessW, with pipes for standard output and standard error
// read on threads of their own, and a job object for the memory cap.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace linktest {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
    return result;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes or is empty, with the backslashes
// before a quote (and before the closing quote) doubled.
void appendQuoted(std::wstring& line, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// A pipe whose write end the child inherits.
void makePipe(Handle& readEnd, Handle& writeEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
}

void drain(HANDLE pipe, std::string* sink) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        sink->append(buffer, n);
    }
}

}  // namespace

LimitedProcessResult runProgramLimited(const std::string& program, const std::vector<std::string>& args,
                                       const RunLimits& limits, const std::string& name) {
    std::wstring commandLine;
    appendQuoted(commandLine, widen(name.empty() ? program : name));
    for (const std::string& arg : args) {
        commandLine += L' ';
        appendQuoted(commandLine, widen(arg));
    }

    Handle outRead, outWrite, errRead, errWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr));

    // The job holds the memory cap; the child starts suspended so that it
    // runs no instruction outside it.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) {
        throw std::runtime_error("CreateJobObject failed");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
    jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (limits.addressSpaceLimit != 0) {
        jobLimits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        jobLimits.ProcessMemoryLimit = static_cast<SIZE_T>(limits.addressSpaceLimit);
    }
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &jobLimits, sizeof jobLimits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process{};
    const std::wstring application = widen(program);
    // A start can fail for a moment on a loaded machine (seen under wine);
    // one that keeps failing is reported with the system's error code.
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A child to be interrupted gets a console process group of its own,
        // to which a Ctrl-Break can be sent without reaching the runner.
        const DWORD flags = CREATE_SUSPENDED | (limits.interruptWhen ? CREATE_NEW_PROCESS_GROUP : 0);
        if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                           &startup, &process)) {
            startError = 0;
            break;
        }
        startError = GetLastError();
        Sleep(200);
    }
    if (startError != 0) {
        // As the POSIX runner's child reports a failed exec.
        LimitedProcessResult result;
        result.exitCode = 127;
        result.err = "the test runner could not start " + program + " (CreateProcessW error " +
                     std::to_string(startError) + ")\n";
        return result;
    }
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);
    AssignProcessToJobObject(job.get(), processHandle.get());
    ResumeThread(threadHandle.get());
    // Only the child holds the write ends now: the reads end when it does.
    outWrite.reset();
    errWrite.reset();
    nul.reset();

    LimitedProcessResult result;
    std::thread outReader(drain, outRead.get(), &result.out);
    std::thread errReader(drain, errRead.get(), &result.err);
    DWORD waitMs = INFINITE;
    if (limits.timeoutSeconds > 0) {
        waitMs = static_cast<DWORD>(limits.timeoutSeconds * 1000.0) + 1;
    }
    if (limits.interruptWhen) {
        const ULONGLONG begun = GetTickCount64();
        while (WaitForSingleObject(processHandle.get(), 2) == WAIT_TIMEOUT) {
            if (!result.interrupted && limits.interruptWhen()) {
                GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
                result.interrupted = true;
            }
            const ULONGLONG spent = GetTickCount64() - begun;
            if (waitMs != INFINITE && spent >= waitMs) {
                break;
            }
        }
        const ULONGLONG spent = GetTickCount64() - begun;
        waitMs = waitMs == INFINITE ? INFINITE : spent >= waitMs ? 0 : static_cast<DWORD>(waitMs - spent);
    }
    if (WaitForSingleObject(processHandle.get(), waitMs) == WAIT_TIMEOUT) {
        TerminateProcess(processHandle.get(), 1);
        WaitForSingleObject(processHandle.get(), INFINITE);
        result.timedOut = true;
    }
    // A grandchild could hold the pipes open: closing the job ends it too.
    job.reset();
    outReader.join();
    errReader.join();

    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(processHandle.get(), &memory, sizeof memory)) {
        result.peakMemoryKb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    DWORD exitCode = 0;
    if (!result.timedOut && GetExitCodeProcess(processHandle.get(), &exitCode)) {
        // An exception that ends a process (an access violation, an abort)
        // leaves an NTSTATUS code: not a normal end.
        if (exitCode < 256) {
            result.exitCode = static_cast<int>(exitCode);
        } else {
            result.signal = static_cast<int>(exitCode);
        }
    }
    return result;
}

bool canInterruptChildren() { return GetConsoleWindow() != nullptr; }

void setEnvironment(const char* name, const char* value) { _putenv_s(name, value); }

// An empty value removes the variable.
void unsetEnvironment(const char* name) { _putenv_s(name, ""); }

}  // namespace linktest

#else  // POSIX

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace linktest {

namespace {

double secondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

LimitedProcessResult runProgramLimited(const std::string& program, const std::vector<std::string>& args,
                                       const RunLimits& limits, const std::string& name) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words{name.empty() ? program : name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, 0);
        }
        if (limits.addressSpaceLimit != 0) {
            rlimit limit{limits.addressSpaceLimit, limits.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (limits.fileSizeLimit != 0) {
            // A write past the limit then fails with EFBIG, as on a full disk,
            // instead of killing the process.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    LimitedProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    char buffer[4096];
    // Reads until both pipes close or the time is up; a killed child closes
    // its pipes, so the loop then drains what it wrote and ends.
    while (openPipes > 0) {
        int waitMs = -1;
        if (limits.timeoutSeconds > 0 && !result.timedOut) {
            const double left = limits.timeoutSeconds - secondsSince(start);
            if (left <= 0) {
                kill(child, SIGKILL);
                result.timedOut = true;
                continue;
            }
            waitMs = static_cast<int>(left * 1000.0) + 1;
        }
        if (limits.interruptWhen && !result.interrupted) {
            if (limits.interruptWhen()) {
                kill(child, limits.interruptSignal);
                result.interrupted = true;
            } else {
                waitMs = waitMs < 0 ? 2 : std::min(waitMs, 2);
            }
        }
        const int ready = poll(fds, 2, waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --openPipes;
                }
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    rusage usage{};
    if (!result.timedOut && limits.timeoutSeconds > 0) {
        // The pipes can close before the child ends: give it the rest of its time.
        while (wait4(child, &status, WNOHANG, &usage) == 0) {
            if (secondsSince(start) >= limits.timeoutSeconds) {
                kill(child, SIGKILL);
                result.timedOut = true;
                wait4(child, &status, 0, &usage);
                break;
            }
            usleep(1000);
        }
    } else {
        wait4(child, &status, 0, &usage);
    }
    result.peakMemoryKb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool canInterruptChildren() { return true; }

void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void unsetEnvironment(const char* name) { unsetenv(name); }

}  // namespace linktest

#endif  // _WIN32

namespace linktest {

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& name, unsigned long long addressSpaceLimit) {
    RunLimits limits;
    limits.addressSpaceLimit = addressSpaceLimit;
    return runProgramLimited(program, args, limits, name);
}

}  // namespace linktest
