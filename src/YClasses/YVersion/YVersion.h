// A version number: four parts and an optional fifth.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class YVersion
{
public:
    static constexpr std::uint32_t Unset = 0xFFFFFFFFu;

    YVersion() = default;
    YVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch, std::uint32_t build,
             std::uint32_t extra = Unset);
    explicit YVersion(std::string const& text);
    explicit YVersion(std::wstring const& text);
    YVersion(std::string const& major, std::string const& minor, std::string const& patch, std::string const& build);
    YVersion(std::wstring const& major, std::wstring const& minor, std::wstring const& patch,
             std::wstring const& build);

    // Dotted text: "1.2" gives 1.2.0.0; the fifth part is kept. An empty text clears and answers false.
    bool From(std::string const& text, bool throwOnError);
    // Converts the text to narrow first; an unconvertible text throws YException.
    bool From(std::wstring const& text, bool throwOnError);
    // Each part is the leading decimal number of its text (0 without digits); the fifth part is kept.
    void From(std::string const& major, std::string const& minor, std::string const& patch, std::string const& build);
    void From(std::wstring const& major, std::wstring const& minor, std::wstring const& patch,
              std::wstring const& build);

    void Clear();
    bool IsEmpty() const;

    bool operator==(YVersion const& other) const;
    bool operator!=(YVersion const& other) const;
    bool operator<(YVersion const& other) const;
    bool operator>(YVersion const& other) const;
    bool operator<=(YVersion const& other) const;
    bool operator>=(YVersion const& other) const;
    // Against the version n.0.0.0 with the fifth part unset.
    bool operator==(std::uint32_t major) const;
    bool operator!=(std::uint32_t major) const;
    bool operator<(std::uint32_t major) const;
    bool operator>(std::uint32_t major) const;
    bool operator<=(std::uint32_t major) const;
    bool operator>=(std::uint32_t major) const;

    std::int32_t ToInt() const;
    float ToFloat() const;

    // major "." minor, then patch and (with all or a build ≠ 0) build, without separators: 1.0.2.5 gives 1.025.
    std::wstring ToWStr(bool all) const;
    // The first count parts (at most 5), "." only after the first.
    std::wstring ToWStr(unsigned long long count) const;
    std::wstring ToWStr(int count) const;
    // major.minor.patch and (with all or a build ≠ 0) .build.
    std::wstring ToWStr2(bool all) const;
    // The first count parts (at most 5) joined by ".".
    std::wstring ToWStr2(unsigned long long count) const;
    std::wstring ToWStr2(int count) const;
    // Trailing zero parts dropped: 1.2.0.0 gives 1.2, 3.0.0.0 gives 3.
    std::wstring ToWStr3() const;

    std::string ToStr(bool all) const;
    std::string ToStr(unsigned long long count) const;
    std::string ToStr(int count) const;
    std::string ToStr2(bool all) const;
    std::string ToStr2(unsigned long long count) const;
    std::string ToStr2(int count) const;
    std::string ToStr3() const;

    std::uint32_t m_Major = 0;
    std::uint32_t m_Minor = 0;
    std::uint32_t m_Patch = 0;
    std::uint32_t m_Build = 0;
    std::uint32_t m_Extra = Unset;
};

// Four dotted parts: 1.2.3.4.
std::ostream& operator<<(std::ostream& stream, YVersion const& version);
std::wostream& operator<<(std::wostream& stream, YVersion const& version);
