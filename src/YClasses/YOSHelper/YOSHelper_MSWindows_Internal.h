// Shared by the sources of YOSHelper_MSWindows.
#pragma once

namespace YOSHelperInternal
{
// The source that catch sites name in exception records.
inline constexpr char const* kSourceFile = "YClasses\\YOSHelper\\YOSHelper_MSWindows";
} // namespace YOSHelperInternal
