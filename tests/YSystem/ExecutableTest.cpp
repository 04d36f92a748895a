/*
 * Assembles tiny executable images byte by byte, writes them to a temporary folder and checks what
 * YSystem reads from their headers: machine type, certificate table and binary type. Most images
 * start from one well-formed PE skeleton and then differ in a single detail, so a changed result
 * points to that detail. The images are only read, never run. Log output is checked as well,
 * because some failures must be reported and others must stay quiet.
 */
#include "LogCapture.h"
#include "TempFolder.h"

#include "YSystem/YSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Stores the value little-endian and grows the buffer with zeros when the field lies past its end.
void Put16(Bytes& b, std::size_t at, unsigned value)
{
    if (b.size() < at + 2)
        b.resize(at + 2, 0);
    b[at] = value & 0xFF;
    b[at + 1] = (value >> 8) & 0xFF;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t value)
{
    Put16(b, at, value & 0xFFFF);
    Put16(b, at + 2, value >> 16);
}

constexpr std::size_t kPE = 0x40; // e_lfanew of the fixtures
// The optional header follows the 4-byte signature and the 20-byte file header, so it starts at
// 0x40 + 24 = 88.
constexpr std::size_t kOptional = kPE + 24;

// MZ header, "PE\0\0", the file header and an optional header of the given magic and size.
Bytes MakePE(unsigned machine, unsigned magic, unsigned optionalSize)
{
    // Everything not set below stays zero, including the data directories, so a plain skeleton
    // counts as unsigned.
    Bytes b(kOptional + optionalSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPE);
    b[kPE] = 'P';
    b[kPE + 1] = 'E';
    Put16(b, kPE + 4, machine);
    Put16(b, kPE + 4 + 16, optionalSize);
    // With an optional size of 0 this write still grows the image by two bytes, from 88 to 90, but
    // the header goes on declaring a size of 0.
    Put16(b, kOptional, magic);
    return b;
}

// Owns the folder, so it must outlive the paths that Write returns. Files are written under the
// native path, while the returned form is the one passed to YSystem.
struct Files
{
    testsupport::TempFolder folder;
    std::wstring Write(std::string const& name, Bytes const& bytes)
    {
        testsupport::WriteFileBytes(folder.Path(name), bytes);
        return folder.Internal(name);
    }
};
} // namespace

TEST(ExecutableFacts, MachineTypeAndCertificateTable)
{
    Files files;
    Bytes signed64 = MakePE(0x8664, 0x20B, 240);
    // In the 64-bit layout the directories start at 112 and take 8 bytes each, so entry 4 lies at
    // 112 + 4 * 8 = 144. The 32-bit layout starts at 96, which gives 128.
    Put32(signed64, kOptional + 144, 0x200);
    Put32(signed64, kOptional + 148, 0x80);
    Bytes pe32 = MakePE(0x014C, 0x10B, 224);
    Put32(pe32, kOptional + 128, 0x300); // the 32-bit layout's entry 4
    Put32(pe32, kOptional + 132, 0x40);
    Put32(pe32, kOptional + 144, 0x999); // entry 6 of the 32-bit layout: not the certificates
    Put32(pe32, kOptional + 148, 0x11);
    Bytes shortHeader = MakePE(0x8664, 0x20B, 96); // ends before entry 4
    Put32(shortHeader, kOptional + 88, 0x1234);
    Bytes unknownMagic = MakePE(0x8664, 0x107, 240);
    // The entry is filled exactly as in the signed image, so only the unknown magic can keep it
    // from being found.
    Put32(unknownMagic, kOptional + 144, 0x200);
    Put32(unknownMagic, kOptional + 148, 0x80);

    struct Case
    {
        char const* name;
        Bytes bytes;
        YSystem::IEMachineType machine;
        int found;
        unsigned offset;
        unsigned size;
    };
    Case const cases[] = {
        {"signed64.exe", signed64, YSystem::E_MT_AMD64, 1, 0x200, 0x80},
        {"pe32.exe", pe32, YSystem::E_MT_I386, 1, 0x300, 0x40},
        {"unsigned.exe", MakePE(0x8664, 0x20B, 240), YSystem::E_MT_AMD64, 0, 7, 9},
        {"short.exe", shortHeader, YSystem::E_MT_AMD64, 0, 7, 9},
        {"magic.exe", unknownMagic, YSystem::E_MT_AMD64, 0, 7, 9},
        {"noopt.exe", MakePE(0x014C, 0x10B, 0), YSystem::E_MT_I386, 0, 7, 9},
    };
    for (Case const& c : cases)
    {
        std::wstring const path = files.Write(c.name, c.bytes);
        EXPECT_EQ(c.machine, YSystem::GetPEBinaryMachineType(path)) << c.name;
        // The odd starting values show that both outputs are left alone unless a table is found.
        unsigned offset = 7;
        unsigned size = 9;
        EXPECT_EQ(c.found, YSystem::GetPECertificateOffset(path, offset, size)) << c.name;
        EXPECT_EQ(c.offset, offset) << c.name;
        EXPECT_EQ(c.size, size) << c.name;
    }
    EXPECT_EQ("AMD64", YSystem::ToStr(YSystem::GetPEBinaryMachineType(files.folder.Internal("signed64.exe"))));
}

TEST(ExecutableFacts, BrokenAndMissingFiles)
{
    Files files;
    Bytes past = MakePE(0x8664, 0x20B, 0);
    past.resize(40); // e_lfanew itself lies past the end
    Bytes farOffset = MakePE(0x8664, 0x20B, 240);
    // Here the field can be read, but it points far beyond the end of the file.
    Put32(farOffset, 0x3C, 0x7FFFFFF0u);
    Bytes notPE = MakePE(0x8664, 0x20B, 240);
    notPE[kPE] = 'X';

    testsupport::LogCapture capture;
    for (auto const& [name, bytes] : {std::pair<char const*, Bytes>{"past.exe", past}, {"far.exe", farOffset}})
    {
        std::wstring const path = files.Write(name, bytes);
        capture.Clear();
        EXPECT_EQ(0, YSystem::GetPEBinaryMachineType(path)) << name;
        auto errors = capture.Bare(LOG_CH_ERROR);
        ASSERT_FALSE(errors.empty()) << name;
        EXPECT_EQ(L"Silent exception", errors[0]);
        unsigned offset = 7, size = 9;
        capture.Clear();
        // -1 means the file could not be examined, 0 that it was read and has no certificate
        // table.
        EXPECT_EQ(-1, YSystem::GetPECertificateOffset(path, offset, size)) << name;
        EXPECT_EQ(L"Silent exception", capture.Bare(LOG_CH_ERROR).at(0));
        EXPECT_EQ(7u, offset);
    }
    capture.Clear();
    std::wstring const bad = files.Write("notpe.exe", notPE);
    unsigned offset = 7, size = 9;
    // A wrong signature is an ordinary answer: both calls return 0. A missing file gives 0 for the
    // machine but -1 for the certificates, and none of the four calls logs an error.
    EXPECT_EQ(0, YSystem::GetPEBinaryMachineType(bad));
    EXPECT_EQ(0, YSystem::GetPECertificateOffset(bad, offset, size));
    EXPECT_EQ(0, YSystem::GetPEBinaryMachineType(files.folder.Internal("missing.exe")));
    EXPECT_EQ(-1, YSystem::GetPECertificateOffset(files.folder.Internal("missing.exe"), offset, size));
    EXPECT_TRUE(capture.Lines(LOG_CH_ERROR).empty());
}

TEST(ExecutableFacts, BinaryTypes)
{
    Files files;
    // An MZ header whose offset field at 0x3C is zero leads to no newer header, so the file counts
    // as plain DOS.
    Bytes dos(64, 0);
    dos[0] = 'M';
    dos[1] = 'Z';
    Bytes ne(0x80, 0);
    ne[0] = 'M';
    ne[1] = 'Z';
    Put32(ne, 0x3C, 0x40);
    ne[0x40] = 'N';
    ne[0x41] = 'E';
    // The target system is a byte at 0x36 inside the NE header, here at 0x76 of the file; 2
    // selects Win16 and 1 OS/2.
    ne[0x40 + 0x36] = 2; // Windows
    Bytes os2 = ne;
    os2[0x40 + 0x36] = 1;
    struct Case
    {
        std::wstring path;
        YSystem::IEBinaryType type;
    };
    // Three arbitrary bytes hold no header, so the .pif case can only be recognised by its
    // extension.
    Case const cases[] = {
        {files.Write("a64.exe", MakePE(0x8664, 0x20B, 240)), YSystem::E_BT_Win64},
        {files.Write("a32.exe", MakePE(0x014C, 0x10B, 224)), YSystem::E_BT_Win32},
        {files.Write("dos.exe", dos), YSystem::E_BT_DOS},
        {files.Write("win16.exe", ne), YSystem::E_BT_Win16},
        {files.Write("os2.exe", os2), YSystem::E_BT_OS2},
        {files.Write("text.txt", Bytes{'h', 'i'}), YSystem::E_BT_Unknown},
        {files.Write("shortcut.pif", Bytes{1, 2, 3}), YSystem::E_BT_PIF},
        {L"\\proc\\self\\exe", YSystem::E_BT_Unknown}, // our own ELF program
        {files.folder.Internal("missing.exe"), YSystem::E_BT_Unknown},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.type, YSystem::GetBinaryTypeA(c.path)) << std::string(c.path.begin(), c.path.end());
}

TEST(ExecutableFacts, MachineNames)
{
    testsupport::LogCapture capture;
    EXPECT_EQ("Unknown", YSystem::ToStr(YSystem::E_MT_Unknown));
    EXPECT_EQ("I386", YSystem::ToStr(YSystem::E_MT_I386));
    EXPECT_EQ("M32R", YSystem::ToStr(YSystem::E_MT_M32R));
    // Unknown is itself a listed value, so naming it logs nothing.
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ("Unknown", YSystem::ToStr(static_cast<YSystem::IEMachineType>(0x01C4)));
    // An unlisted value gets the same name but leaves an error line with the number in decimal:
    // 0x01C4 is 452.
    EXPECT_EQ(std::vector<std::wstring>{L"Unknown machine type - 452"}, capture.Bare(LOG_CH_ERROR));
}
