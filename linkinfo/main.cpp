/*
 * Starts the console program whose work linkinfo::runLinkInfo does.
 */
#include "ConsoleProgram.h"
#include "LinkInfoRun.h"

LINK_CONSOLE_PROGRAM(linkinfo::runLinkInfo)
