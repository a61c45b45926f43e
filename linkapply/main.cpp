#include "ConsoleProgram.h"
#include "LinkApplyRun.h"

#ifdef _WIN32
// UTF-16 arguments, so that any file name can be given (see ConsoleProgram.h).
int wmain(int argc, wchar_t* argv[]) { return linkcore::runConsoleProgram(argc, argv, linkapply::runLinkApply); }
#else
int main(int argc, char* argv[]) { return linkapply::runLinkApply(argc, argv); }
#endif
