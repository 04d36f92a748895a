// Exception records for catch sites that log under their own name and pass the exception on.
#pragma once

namespace YGfxRecord
{
// Call inside a catch clause: writes the record of the exception being handled on the channel (no
// "Silent exception" line), naming the catching function and file. Never throws.
void LogCurrentRecord(unsigned long long channel, char const* function, char const* file, int line) noexcept;
} // namespace YGfxRecord

#define Y_LOG_CURRENT_RECORD(channel) ::YGfxRecord::LogCurrentRecord((channel), __func__, Y_SRC_FILE, __LINE__)
