/*
 * Reads the environment afresh on each call and hands the values to linkcore, which decides the
 * thread count. The functions do not depend on each other.
 */
#include "RunSettings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ThreadCount.h"

namespace programsupport {

unsigned threadsFromEnvironment() {
    return linkcore::threadCountFor(std::getenv("LINK_THREADS"), std::thread::hardware_concurrency());
}

std::string kernelRequestFromEnvironment() {
    // A std::string must not be built from the null that getenv gives for an unset variable.
    const char* request = std::getenv("LINK_KERNEL");
    return request != nullptr ? std::string(request) : std::string();
}

linkcore::ThreadStarter threadStarter(const std::string& program) {
    // Shared ownership keeps the flag alive in the callback after this function returns;
    // exchange() lets only the first refusal print, even when several come at once.
    auto told = std::make_shared<std::atomic<bool>>(false);
    const std::string line = program + ": a thread could not be started (the system refused it); going on with the "
                                       "threads already running\n";
    const linkcore::ThreadStarter system({}, [told, line] {
        if (!told->exchange(true)) {
            std::fputs(line.c_str(), stderr);
        }
    });
    // A test hook: the refusals of a process limit, on any machine and user.
    const char* hook = std::getenv("LINK_TEST_REFUSE_THREADS_AFTER");
    // Digits only, because strtoul would also accept "-1" or leading spaces.
    if (hook != nullptr && *hook != '\0' && std::string(hook).find_first_not_of("0123456789") == std::string::npos) {
        return linkcore::ThreadStarter::refusingAfter(std::strtoul(hook, nullptr, 10), system);
    }
    return system;
}

}  // namespace programsupport
