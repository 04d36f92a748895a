/*
 * Both module-wide counters start at zero, before any object is constructed.
 */
#include "ComObjectBase.h"

LONG volatile MAIN_nObjects = 0;
LONG volatile MAIN_nServerLocks = 0;
