#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& name, unsigned long long addressSpaceLimit) {
    RunLimits limits;
    limits.addressSpaceLimit = addressSpaceLimit;
    return runProgramLimited(program, args, limits, name);
}

}  // namespace linktest
