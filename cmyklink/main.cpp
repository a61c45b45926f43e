#include "ConsoleProgram.h"
#include "CmykLinkRun.h"

#ifdef _WIN32
// UTF-16 arguments, so that any file name can be given (see ConsoleProgram.h).
int wmain(int argc, wchar_t* argv[]) { return linkcore::runConsoleProgram(argc, argv, cmyklink::runCmykLink); }
#else
int main(int argc, char* argv[]) { return cmyklink::runCmykLink(argc, argv); }
#endif
