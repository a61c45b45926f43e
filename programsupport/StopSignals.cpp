#include "StopSignals.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace programsupport {

namespace {

constexpr int kInterruptSignal = 2;   // SIGINT's number, which exit codes follow on every system
constexpr int kTerminateSignal = 15;  // SIGTERM's

// Written from a signal handler (or the console's handler thread): a
// lock-free atomic is the one kind of object both may touch.
std::atomic<int> requestedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

void record(int number) {
    int none = 0;
    requestedSignal.compare_exchange_strong(none, number);
}

extern "C" void onSignal(int signal) {
    record(signal == SIGTERM ? kTerminateSignal : kInterruptSignal);
    std::signal(signal, SIG_DFL);
}

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (requestedSignal.load() != 0) {
            return FALSE;  // a second one ends the process
        }
        record(kInterruptSignal);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        record(kTerminateSignal);
        // The process ends when this returns; give the run a moment to
        // remove its half-made files first.
        Sleep(2000);
        return TRUE;
    default:
        return FALSE;
    }
}
#endif

}  // namespace

void installStopHandlers() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    std::signal(SIGINT, onSignal);
#endif
    std::signal(SIGTERM, onSignal);
}

bool stopRequested() { return requestedSignal.load(std::memory_order_relaxed) != 0; }

int stopExitCode() {
    const int number = requestedSignal.load();
    return number == 0 ? 0 : 128 + number;
}

void requestStop() { record(kInterruptSignal); }

}  // namespace programsupport
