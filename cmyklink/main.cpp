#include "CmykLinkRun.h"

int main(int argc, char* argv[]) { return cmyklink::runCmykLink(argc, argv); }
