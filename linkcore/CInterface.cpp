// The C interface (include/linkcore/linkcore.h) over the engine.
#include "linkcore/linkcore.h"

extern "C" const char* linkcore_version(void) { return LINKCORE_VERSION_STRING; }
