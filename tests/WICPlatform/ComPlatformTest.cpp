/*
 * Exercises the COM and imaging layer the decoder is built on: PROPVARIANT helpers, apartments,
 * the imaging factory, file streams and reference counting. The factory and stream tests hold raw
 * interface pointers, so their references are released by hand. Several out pointers are preset to
 * the address 1, which is never dereferenced and only shows that a failing call resets them to
 * null. The lifetime tests compare MAIN_nObjects with its value at entry, so they don't depend on
 * a zero start.
 */
#include "ComObjectBase.h"
#include "ComPtr.h"
#include "com/ComBase.h"
#include "com/ComMemory.h"
#include "com/FileStream.h"
#include "com/PropVarUtil.h"
#include "wic/WinCodec.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr CLSID kHeicDecoder = {0x86E29874, 0xF020, 0x44C8, {0x9E, 0x45, 0xD3, 0x60, 0xCC, 0x87, 0x2B, 0xBC}};
// Serves twice: as the container format the decoder info must report, and as an identifier under
// which no class can be created.
constexpr GUID kHeicContainer = {0x502A9AC6, 0x64F9, 0x43CB, {0x82, 0x44, 0xBA, 0x76, 0x6B, 0x0C, 0x1B, 0x0B}};

TEST(PropVariant, LayoutMatchesWindows)
{
    // The 24 bytes hold for 64-bit builds: an 8-byte header, then a 16-byte union sized by a count
    // plus an aligned pointer.
    EXPECT_EQ(sizeof(PROPVARIANT), 24u);
    EXPECT_EQ(offsetof(PROPVARIANT, ulVal), 8u);
    EXPECT_EQ(sizeof(GUID), 16u);
}

TEST(PropVariant, ClearFreesOwnedMemoryAndEmpties)
{
    // Goes in uninitialised, so the InitPropVariantFrom functions must treat it as pure output. A
    // value already held has to be cleared before the variable is reused, as done between the
    // steps here.
    PROPVARIANT pv;
    ASSERT_EQ(InitPropVariantFromString(L"3024 x 4032", &pv), S_OK);
    EXPECT_EQ(pv.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"3024 x 4032");
    EXPECT_EQ(PropVariantClear(&pv), S_OK);
    EXPECT_EQ(pv.vt, VT_EMPTY);

    // The first element sets bit 0 and bit 32, so losing either 32-bit half would show.
    ULONGLONG packed[3] = {1ull | (1ull << 32), 2, 3};
    ASSERT_EQ(InitPropVariantFromUInt64Vector(packed, 3, &pv), S_OK);
    EXPECT_EQ(pv.vt, VT_VECTOR | VT_UI8);
    ASSERT_EQ(pv.cauh.cElems, 3u);
    EXPECT_EQ(pv.cauh.pElems[0].QuadPart, packed[0]);
    EXPECT_EQ(pv.cauh.pElems[2].QuadPart, 3u);
    EXPECT_EQ(PropVariantClear(&pv), S_OK);

    LONGLONG signedPacked[2] = {-1, 7};
    ASSERT_EQ(InitPropVariantFromInt64Vector(signedPacked, 2, &pv), S_OK);
    EXPECT_EQ(pv.vt, VT_VECTOR | VT_I8);
    EXPECT_EQ(pv.cah.pElems[0].QuadPart, -1);
    PROPVARIANT copy;
    ASSERT_EQ(PropVariantCopy(&copy, &pv), S_OK);
    // The copy must own its own array: both variants are cleared below, and a shared pointer would
    // be freed twice.
    EXPECT_NE(copy.cah.pElems, pv.cah.pElems);
    EXPECT_EQ(copy.cah.pElems[1].QuadPart, 7);
    PropVariantClear(&copy);
    PropVariantClear(&pv);

    FILETIME ft{0x12345678, 0x01D00000};
    ASSERT_EQ(InitPropVariantFromFileTime(&ft, &pv), S_OK);
    EXPECT_EQ(pv.vt, VT_FILETIME);
    EXPECT_EQ(pv.filetime.dwHighDateTime, 0x01D00000u);
    EXPECT_EQ(PropVariantClear(&pv), S_OK);
}

TEST(PropVariant, StringStopsAtFirstNullAndRefusesNull)
{
    PROPVARIANT pv;
    PropVariantInit(&pv);
    // Five elements, but the copy ends at the first null: "ab" is kept and the L'c' dropped.
    wchar_t text[] = {L'a', L'b', 0, L'c', 0};
    ASSERT_EQ(InitPropVariantFromString(text, &pv), S_OK);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"ab");
    PropVariantClear(&pv);
    EXPECT_EQ(InitPropVariantFromString(nullptr, &pv), E_INVALIDARG);
    // Unlike null, an empty string is a valid value and yields a readable, terminated string.
    EXPECT_EQ(InitPropVariantFromString(L"", &pv), S_OK);
    EXPECT_EQ(std::wstring(pv.pwszVal), L"");
    PropVariantClear(&pv);
}

TEST(PropVariant, UnknownTypeIsRefusedAndKept)
{
    PROPVARIANT pv;
    PropVariantInit(&pv);
    pv.vt = 0x0FFF;
    // A refused clear must leave vt as it was rather than turn it into VT_EMPTY.
    EXPECT_EQ(PropVariantClear(&pv), DISP_E_BADVARTYPE);
    EXPECT_EQ(pv.vt, 0x0FFF);
}

TEST(ComApartment, PerThreadModel)
{
    // Apartment state belongs to a thread, so the checks run on fresh ones and leave the test
    // runner's own thread alone.
    std::thread([] {
        // Preset to 9 so that the 0 expected below must have been written by the call.
        DWORD model = 9;
        ULONG count = 9;
        CoGetThreadApartmentState(&model, &count);
        EXPECT_EQ(model, 0u);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // A repeated call with the same model returns S_FALSE but still counts, so it needs its
        // own CoUninitialize.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoGetThreadApartmentState(&model, &count);
        // Two, not three: the call refused with RPC_E_CHANGED_MODE adds nothing and must not be
        // balanced.
        EXPECT_EQ(count, 2u);
        CoUninitialize();
        CoUninitialize();
        // Once the count is back to zero the thread may choose the other model, and S_OK marks
        // this as a first initialisation again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();
    std::thread([] {
        // Another thread starts without an apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }).join();
}

TEST(ImagingFactory, AnswersTheRegisteredDecoderInfo)
{
    IWICImagingFactory* factory = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IWICComponentInfo* info = nullptr;
    ASSERT_EQ(factory->CreateComponentInfo(kHeicDecoder, &info), S_OK);
    IWICBitmapDecoderInfo* decoderInfo = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(&decoderInfo)), S_OK);
    // QueryInterface added a reference for decoderInfo, so dropping info here leaves the object
    // alive.
    info->Release();

    CLSID clsid{};
    EXPECT_EQ(decoderInfo->GetCLSID(&clsid), S_OK);
    EXPECT_EQ(clsid, kHeicDecoder);
    GUID container{};
    EXPECT_EQ(decoderInfo->GetContainerFormat(&container), S_OK);
    EXPECT_EQ(container, kHeicContainer);
    UINT needed = 0;
    // A null buffer of length 0 asks only for the size, which includes the terminator.
    EXPECT_EQ(decoderInfo->GetFileExtensions(0, nullptr, &needed), S_OK);
    std::wstring ext(needed, L'\0');
    // One character too few must fail, and needed must still hold the full size afterwards,
    // because the next call passes it as the buffer length.
    EXPECT_EQ(decoderInfo->GetFileExtensions(needed - 1, &ext[0], &needed), WINCODEC_ERR_INSUFFICIENTBUFFER);
    EXPECT_EQ(decoderInfo->GetFileExtensions(needed, &ext[0], &needed), S_OK);
    // Rebuilt through c_str() because ext also contains the terminator as a character and would
    // not compare equal.
    EXPECT_EQ(std::wstring(ext.c_str()), L".heic,.heif");
    BOOL match = FALSE;
    EXPECT_EQ(decoderInfo->MatchesMimeType(L"image/heic", &match), S_OK);
    EXPECT_TRUE(match);
    decoderInfo->Release();

    IWICComponentInfo* none = reinterpret_cast<IWICComponentInfo*>(1);
    EXPECT_EQ(factory->CreateComponentInfo(GUID_NULL, &none), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_EQ(none, nullptr);
    factory->Release();

    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kHeicContainer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
}

TEST(FileStream, ReadsSeeksAndReportsMissingFiles)
{
    std::string posix = testing::TempDir() + "wic_filestream.bin";
    FILE* f = std::fopen(posix.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fclose(f);
    std::wstring internal;
    // Turns the POSIX path into the backslash form the stream function is given, so "/tmp/a"
    // becomes "\tmp\a".
    for (char c : posix)
        internal += c == '/' ? L'\\' : static_cast<wchar_t>(c);

    IStream* stream = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileEx(internal.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, &stream),
              S_OK);
    LARGE_INTEGER move;
    move.QuadPart = 4;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    char buf[16] = {};
    ULONG got = 0;
    // From offset 4 of 10 bytes only 6 remain for a 16-byte request; a short read is S_FALSE,
    // which still counts as success, so got must be consulted.
    EXPECT_EQ(stream->Read(buf, sizeof buf, &got), S_FALSE);
    EXPECT_EQ(got, 6u);
    // Read adds no terminator, hence the explicit length.
    EXPECT_EQ(std::string(buf, got), "456789");
    STATSTG st;
    // STATFLAG_NONAME leaves the name out, so there is no string to free with CoTaskMemFree.
    EXPECT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    stream->Release();
    // Removing the file also sets up the next case, which opens the same path and expects it to be
    // missing.
    std::remove(posix.c_str());

    IStream* missing = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(SHCreateStreamOnFileEx(internal.c_str(), STGM_READ, 0, FALSE, nullptr, &missing), STG_E_FILENOTFOUND);
    EXPECT_EQ(missing, nullptr);
    // A missing file in an existing folder and an unreachable path are told apart by different
    // codes.
    EXPECT_EQ(SHCreateStreamOnFileEx(L"C:\\x.heic", STGM_READ, 0, FALSE, nullptr, &missing),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

// Only a regular file gets a stream: a FIFO, a device and a folder are refused at once, never waited on.
TEST(FileStream, RefusesAnythingButARegularFile)
{
    testsupport::TempFolder dir;
    ASSERT_EQ(::mkfifo(dir.Path("fifo.heic").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.Path("folder.heic").c_str(), 0700), 0);
    struct Row
    {
        char const* what;
        std::wstring name;
        DWORD mode;
        bool accessDenied; // else any failure
    };
    // Built before the fork, so the child only reads it. A row's index is also its bit in the
    // child's exit status.
    Row const rows[] = {
        {"FIFO", dir.Internal("fifo.heic"), STGM_READ, true},
        {"FIFO for writing", dir.Internal("fifo.heic"), STGM_WRITE, false},
        {"FIFO created over", dir.Internal("fifo.heic"), STGM_CREATE | STGM_WRITE, false},
        {"device", L"\\dev\\null", STGM_READ, true},
        {"folder", dir.Internal("folder.heic"), STGM_READ, true},
    };
    // In a child process: an open that waits is ended by its alarm.
    pid_t const child = ::fork();
    // The child reports through its exit status alone, since expectations recorded in it would be
    // lost with the process. It leaves by _exit, which skips the exit handlers and stdio buffers
    // inherited from the parent.
    if (child == 0)
    {
        ::alarm(30);
        // Bit i stands for row i: failures in rows 1 and 4 give 2 + 16 = 18. An exit status
        // carries 8 bits, so the table can't grow past eight rows in this form.
        int failed = 0;
        for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        {
            IStream* stream = reinterpret_cast<IStream*>(1);
            HRESULT const hr = SHCreateStreamOnFileEx(rows[i].name.c_str(), rows[i].mode, 0, FALSE, nullptr, &stream);
            // A row passes only if the call failed, the pointer was reset to null and, where
            // demanded, the code is exactly STG_E_ACCESSDENIED.
            if (SUCCEEDED(hr) || stream != nullptr || (rows[i].accessDenied && hr != STG_E_ACCESSDENIED))
                failed |= 1 << i;
        }
        ::_exit(failed);
    }
    // Checked before waiting, as waitpid with -1 would wait for any child instead.
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child stopped by its alarm did not exit normally, so a blocked open ends up here with the
    // signal number.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    int const failed = WEXITSTATUS(status);
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        EXPECT_EQ(failed & (1 << i), 0) << rows[i].what;
}

// Makes destruction visible through a caller's flag, which must outlive the object. Counting comes
// from ComObjectBase.
class Probe : public ComObjectBase<IUnknown>
{
public:
    explicit Probe(bool* destroyed) : m_Destroyed(destroyed) {}
    ~Probe() override { *m_Destroyed = true; }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }

private:
    bool* m_Destroyed;
};

TEST(ComObjectBase, CountsReferencesAndLiveObjects)
{
    LONG before = MAIN_nObjects;
    bool destroyed = false;
    Probe* probe = new Probe(&destroyed);
    EXPECT_EQ(MAIN_nObjects, before + 1);
    // The result of 2 shows that a new object already holds one reference for its creator.
    EXPECT_EQ(probe->AddRef(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_FALSE(destroyed);
    // The last Release deletes the object, so from here on only the flag and the global count may
    // be read.
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(MAIN_nObjects, before);
}

TEST(ComPtr, AttachTakesOverAssignAddsAndResetReleases)
{
    LONG before = MAIN_nObjects;
    bool destroyed = false;
    {
        ComPtr<Probe> a;
        // Attach takes over the creator's reference without adding one, so the count stays at 1.
        a.Attach(new Probe(&destroyed));
        {
            ComPtr<Probe> b;
            b = a.Get();
            // One reference each for a and b, plus this call, make 3. The Release below takes back
            // only the manual one.
            EXPECT_EQ(a->AddRef(), 3u);
            a->Release();
        }
        // Back to 2 including this call, which proves that b gave up its reference at the end of
        // its scope.
        EXPECT_EQ(a->AddRef(), 2u);
        a->Release();
        // Moving hands over the single reference: a becomes empty, and the object dies once, when
        // moved leaves the scope.
        ComPtr<Probe> moved(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(MAIN_nObjects, before);
}
} // namespace
