/*
 * Gives the program its entry point, with runLinkApply as its body.
 */
#include "ConsoleProgram.h"
#include "LinkApplyRun.h"

LINK_CONSOLE_PROGRAM(linkapply::runLinkApply)
