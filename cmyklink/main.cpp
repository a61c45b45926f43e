/*
 * Makes runCmykLink the function the console program is built around.
 */
#include "ConsoleProgram.h"
#include "CmykLinkRun.h"

LINK_CONSOLE_PROGRAM(cmyklink::runCmykLink)
