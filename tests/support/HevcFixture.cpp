#include "HevcFixture.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace testsupport
{
std::vector<unsigned char> MakeHevcStream(HevcOptions const& o)
{
    // Streams are cached per process: ffmpeg takes a while to start.
    static std::mutex lock;
    static std::map<std::string, std::vector<unsigned char>> cache;
    std::string key = o.source + "|" + o.pixelFormat + "|" + std::to_string(o.width) + "x" + std::to_string(o.height);
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;

    std::string source = o.source + (o.source.find('=') == std::string::npos ? "=" : ":") +
                         "size=" + std::to_string(o.width) + "x" + std::to_string(o.height);
    // The stream comes back on ffmpeg's standard output.
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i '" + source +
                          "' -frames:v 1 -pix_fmt " + o.pixelFormat +
                          " -c:v libx265 -x265-params log-level=error -f hevc - 2>/dev/null";
    std::vector<unsigned char> bytes;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start ffmpeg: " + command);
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("ffmpeg failed: " + command);
    if (bytes.empty())
        throw std::runtime_error("ffmpeg wrote nothing: " + command);
    cache[key] = bytes;
    return bytes;
}

HevcItemParts CodedPicture(int width, int height, std::string const& source, int lengthSize)
{
    return SplitAnnexB(MakeHevcStream({width, height, source, "yuvj420p"}), lengthSize);
}
} // namespace testsupport
