/*
 * Checks the binary layout and identifiers of the COM declarations, then drives one in-memory
 * stream through a single run of calls. Order matters in that run: each read, seek or write starts
 * at the position left before it, and the final size follows from them.
 */
#include "com/ComMemory.h"
#include "com/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(ComDeclarations, LayoutAndIdentifiers)
{
    static_assert(sizeof(GUID) == 16);
    static_assert(sizeof(STATSTG) == 80);
    static_assert(offsetof(STATSTG, cbSize) == 16);
    static_assert(offsetof(STATSTG, clsid) == 56);
    EXPECT_EQ(IID_IStream.Data1, 0x0000000Cu);
    EXPECT_EQ(IID_ISequentialStream.Data1, 0x0C733A30u);
    EXPECT_EQ(IID_ISequentialStream.Data4[7], 0x3D);
    EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
    EXPECT_EQ(STG_E_INVALIDFUNCTION, static_cast<HRESULT>(0x80030001u));
    EXPECT_EQ(STG_E_INVALIDPOINTER, static_cast<HRESULT>(0x80030009u));
    EXPECT_TRUE(IID_IStream != IID_IUnknown);
}

TEST(MemoryStream, ReadsWritesSeeksAndCounts)
{
    BYTE const init[] = {1, 2, 3, 4, 5};
    IStream* s = SHCreateMemStream(init, sizeof init);
    ASSERT_NE(s, nullptr);
    BYTE buf[8] = {};
    ULONG got = 0;
    EXPECT_EQ(s->Read(buf, 3, &got), S_OK);
    EXPECT_EQ(got, 3u);
    // Eight bytes are asked for but 5 - 3 = 2 remain, so a short read reports S_FALSE together
    // with the true count.
    EXPECT_EQ(s->Read(buf, 8, &got), S_FALSE);
    EXPECT_EQ(got, 2u);
    LARGE_INTEGER move{};
    move.QuadPart = -1;
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(move, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    // Seeking past the five-byte end is allowed; the one-byte write at 7 then makes the size 7 + 1
    // = 8.
    move.QuadPart = 7;
    EXPECT_EQ(s->Seek(move, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(s->Write("\xAA", 1, nullptr), S_OK);
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 8u);
    EXPECT_EQ(st.type, STGTY_STREAM);
    // QueryInterface adds a second reference, so the releases return 1, then 0.
    IStream* same = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IStream, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, s);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
    void* mem = CoTaskMemAlloc(16);
    EXPECT_NE(mem, nullptr);
    CoTaskMemFree(mem);
}
