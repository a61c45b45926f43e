#include "LinkApplyRun.h"

int main(int argc, char* argv[]) { return linkapply::runLinkApply(argc, argv); }
