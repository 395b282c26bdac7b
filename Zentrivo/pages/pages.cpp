// Compiles the pages' shared checks (pages.h); each page has its own file.
#include "pages.h"
