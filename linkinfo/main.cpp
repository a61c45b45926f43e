#include "LinkInfoRun.h"

int main(int argc, char* argv[]) { return linkinfo::runLinkInfo(argc, argv); }
