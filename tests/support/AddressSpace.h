// The address space of the test process and its children.
#pragma once

#include <functional>

namespace testsupport
{
// What this process maps now (VmSize), in bytes; 0 when it cannot be read.
unsigned long long MappedBytes();
// Whether this process runs under an address-space limit (RLIMIT_AS).
bool AddressSpaceLimited();
// Runs the check in a child process under an address-space limit of `extra` bytes beyond what the child maps when it
// starts (the check is handed the limit); true when the check held.
bool UnderAddressSpaceLimit(unsigned long long extra, std::function<bool(unsigned long long limit)> const& check);
} // namespace testsupport
