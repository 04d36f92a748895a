#include "HevcFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

namespace testfix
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

    TempFolder folder;
    std::string out = folder.Path() + "/p.hevc";
    std::string source = o.source + (o.source.find('=') == std::string::npos ? "=" : ":") +
                         "size=" + std::to_string(o.width) + "x" + std::to_string(o.height);
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i '" + source +
                          "' -frames:v 1 -pix_fmt " + o.pixelFormat +
                          " -c:v libx265 -x265-params log-level=error -f hevc -y '" + out + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("ffmpeg failed: " + command);
    std::ifstream in(out, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        throw std::runtime_error("ffmpeg wrote nothing: " + command);
    cache[key] = bytes;
    return bytes;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

std::wstring TempFolder::InternalPath() const
{
    std::wstring out;
    for (char c : m_Path)
        out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}
} // namespace testfix
