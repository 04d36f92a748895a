// A growable IStream over memory, as the shell's memory stream behaves.
#pragma once

#include "com/ObjIdl.h"

// A new stream holding a copy of cbInit bytes (none when pInit is null), positioned at 0, reference count 1.
IStream* SHCreateMemStream(BYTE const* pInit, UINT cbInit);
