/*
 * Binds the generic file buffer to a Windows file object that it creates and owns, and adds two
 * things to it. An already open handle can be attached in place of opening by name, through the
 * same begin and end steps as a normal open, so window and offsets start out alike. A static
 * helper copies the rest of a buffer into a new file, logs whatever goes wrong and reports the
 * outcome as a bool.
 */
#include "YBuffer/YFileBuffer.h"

#include "YFile/YWindowsFile.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "vcl/Exception.h"

#include <memory>

namespace
{
YGenericFile* NewWindowsFile()
{
    return new YWindowsFile();
}

// Logs a caught exception the way every catch site of the library does.
#define Y_SAVEBUFFER_CATCH_ALL                                                                                         \
    catch (YException & e)                                                                                             \
    {                                                                                                                  \
        YLogLine(LOG_CH_ERROR) << "Silent exception";                                                                  \
        LogException(LOG_CH_ERROR, false, e, "SaveBuffer", Y_SRC_FILE, __LINE__);                                      \
    }                                                                                                                  \
    catch (EOleException & e)                                                                                          \
    {                                                                                                                  \
        YLogLine(LOG_CH_ERROR) << "Silent exception";                                                                  \
        LogException(LOG_CH_ERROR, false, e, "SaveBuffer", Y_SRC_FILE, __LINE__);                                      \
    }                                                                                                                  \
    catch (Exception & e)                                                                                              \
    {                                                                                                                  \
        YLogLine(LOG_CH_ERROR) << "Silent exception";                                                                  \
        LogException(LOG_CH_ERROR, false, e, "SaveBuffer", Y_SRC_FILE, __LINE__);                                      \
    }                                                                                                                  \
    catch (std::exception & e)                                                                                         \
    {                                                                                                                  \
        YLogLine(LOG_CH_ERROR) << "Silent exception";                                                                  \
        LogException(LOG_CH_ERROR, false, e, "SaveBuffer", Y_SRC_FILE, __LINE__);                                      \
    }                                                                                                                  \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        YLogLine(LOG_CH_ERROR) << "Silent exception";                                                                  \
        LogUnknownException(LOG_CH_ERROR, false, "SaveBuffer", Y_SRC_FILE, __LINE__);                                  \
    }
} // namespace

YFileBuffer::YFileBuffer() : YFileBuffer(0) {}

// The base class gets ownership of the new file object, and size caching is off, so Size asks the
// file each time.
YFileBuffer::YFileBuffer(unsigned long long readBufferSize)
    : YGenFileBuffer(NewWindowsFile(), true, false, readBufferSize ? readBufferSize : DefaultReadBufferSize)
{
}

YFileBuffer::~YFileBuffer() = default;

YFileBuffer& YFileBuffer::OpenHandle(HANDLE file, std::wstring const& name, YGenericFile::IEOpenMode mode)
{
    auto* windowsFile = dynamic_cast<YWindowsFile*>(GetGenericFile());
    // SetGenericFile may have put another kind of file object in place, and only a YWindowsFile
    // can take a handle. The handle is closed on this path because the caller has already given it
    // up.
    if (windowsFile == nullptr)
    {
        ::CloseHandle(file);
        throw IException(this, E_IOE_FileObjectNotSet, "E_IOE_FileObjectNotSet", 0, "OpenHandle", Y_SRC_FILE, __LINE__);
    }
    try
    {
        // Drops the old window and resets the offsets before the new handle is attached. Until
        // Attach has run no object owns the handle, so a throw here must close it first.
        BeginOpen();
    }
    catch (...)
    {
        ::CloseHandle(file);
        throw;
    }
    windowsFile->Attach(file, name, mode);
    // Has to follow Attach, because allocating the read window requires an open file and its
    // sector size.
    EndOpen(mode);
    return *this;
}

YFileBuffer& YFileBuffer::OpenHandleForRead(HANDLE file, std::wstring const& name)
{
    return OpenHandle(file, name, static_cast<YGenericFile::IEOpenMode>(0x201));
}

YFileBuffer& YFileBuffer::OpenHandleForWrite(HANDLE file, std::wstring const& name)
{
    return OpenHandle(file, name, static_cast<YGenericFile::IEOpenMode>(0x2));
}

bool YFileBuffer::SaveBuffer(YBuffer& source, std::wstring const& path, bool makeUnique, unsigned long long start)
{
    bool saved = false;
    // The outer block covers the making of the name and the handling of the source's position, the
    // inner one the copying itself. An error in either is logged and ends there, so none reaches
    // the caller.
    try
    {
        std::wstring name = path;
        if (makeUnique)
        {
            // Valid first, then unique: a name made valid after the test could land on an existing file.
            YFileToolsV2::MakeValidUNC(name, L'-');
            name = YFileToolsV2::MakeFileNameUnique(name, L"[", L"]", 999, false);
        }
        // Taken before the inner block, so that the position can be put back after a failed copy
        // as well as after a good one.
        unsigned long long const pos = source.Tell();
        try
        {
            // Local to the inner block, so the file is closed before the source's position is
            // restored and before the function returns.
            YFileBuffer file;
            file.OpenForWrite(name, true);
            source.SeekRead2(start);
            unsigned long long const size = source.Size();
            // The comparison keeps the unsigned subtraction from wrapping: start 10 in a source of
            // 4 bytes gives a count of 0, not a huge number.
            file.Write(source, size > start ? size - start : 0);
            // Reached only if neither the open nor the write threw. A later failure to restore the
            // position is logged but leaves the result true.
            saved = true;
        }
        Y_SAVEBUFFER_CATCH_ALL
        source.Seek2(pos);
    }
    Y_SAVEBUFFER_CATCH_ALL
    return saved;
}
