// Starting a thread, which the system may refuse (a process's thread limit,
// no memory for another stack). Whoever starts threads goes on with the ones
// it got, down to the calling thread alone, so a refusal is never fatal.
//
// The starter is handed to whatever starts threads rather than kept by the
// engine: a program makes one for its run (with a line saying, once, that a
// thread was refused), a test one that refuses after some threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace linkcore {

class ThreadStarter {
public:
    // Starts a thread running the body, or throws as std::thread's
    // constructor does when it cannot.
    using Start = std::function<std::thread(std::function<void()> body)>;

    // The system's threads, refused in silence.
    ThreadStarter() = default;
    // `start` starts the threads (the system's when empty); `refused`, when
    // given, is told of each thread that could not be started, on the thread
    // that asked for it.
    explicit ThreadStarter(Start start, std::function<void()> refused = {})
        : start_(std::move(start)), refused_(std::move(refused)) {}

    // A thread running `body`, or one that is not joinable when none could
    // be started; the body then has not run, and the caller does its work.
    std::thread start(std::function<void()> body) const noexcept {
        try {
            return start_ ? start_(std::move(body)) : std::thread(std::move(body));
        } catch (...) {
            // std::system_error from the system, std::bad_alloc for the
            // thread's own state.
        }
        if (refused_) {
            try {
                refused_();
            } catch (...) {
                // Telling of it is no reason to fail.
            }
        }
        return std::thread();
    }

    // Starts `allowed` threads through `base` and refuses every later one,
    // as a process's thread limit does. Copies share the count.
    static ThreadStarter refusingAfter(std::size_t allowed, const ThreadStarter& base = ThreadStarter()) {
        auto started = std::make_shared<std::atomic<std::size_t>>(0);
        return ThreadStarter(
            [started, allowed, base](std::function<void()> body) {
                if (started->fetch_add(1) >= allowed) {
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                            "thread refused");
                }
                return base.start_ ? base.start_(std::move(body)) : std::thread(std::move(body));
            },
            base.refused_);
    }

private:
    Start start_;
    std::function<void()> refused_;
};

}  // namespace linkcore
