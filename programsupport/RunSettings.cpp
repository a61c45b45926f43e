#include "RunSettings.h"

#include <cstdlib>
#include <thread>

#include "ThreadCount.h"

namespace programsupport {

unsigned threadsFromEnvironment() {
    return linkcore::threadCountFor(std::getenv("LINK_THREADS"), std::thread::hardware_concurrency());
}

std::string kernelRequestFromEnvironment() {
    const char* request = std::getenv("LINK_KERNEL");
    return request != nullptr ? std::string(request) : std::string();
}

}  // namespace programsupport
