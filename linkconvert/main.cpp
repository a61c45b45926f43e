/*
 * Hands the program's entry to runLinkConvert through the console macro.
 */
#include "ConsoleProgram.h"
#include "LinkConvertRun.h"

LINK_CONSOLE_PROGRAM(linkconvert::runLinkConvert)
