// Logging of the exception being handled, for the catch-all sites of the bitmap and JPEG units.
#pragma once

namespace YGfxCatch
{
// Call inside a catch block: logs the current exception on the error channel with the catching function,
// source file and line; with `silent` set the "Silent exception" line comes first.
void LogCurrent(char const* function, char const* file, unsigned int line, bool silent);
} // namespace YGfxCatch
