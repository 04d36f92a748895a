// HEVC elementary streams made at test time with the ffmpeg command (libx265).
#pragma once

#include <string>
#include <vector>

namespace testfix
{
struct HevcOptions
{
    int width = 64;
    int height = 48;
    // An ffmpeg lavfi source, e.g. "testsrc", "color=c=red", "gradients".
    std::string source = "testsrc";
    // yuv420p, yuvj420p (full range), yuv420p10le (10 bits)...
    std::string pixelFormat = "yuv420p";
};

// Annex-B stream of one coded picture; throws std::runtime_error when ffmpeg fails.
std::vector<unsigned char> MakeHevcStream(HevcOptions const& options);

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::string const& Path() const { return m_Path; }
    // The folder in the library's internal path form (backslashes).
    std::wstring InternalPath() const;

private:
    std::string m_Path;
};
} // namespace testfix
