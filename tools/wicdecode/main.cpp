// wicdecode FILE [--out OUT.png] [--thumb THUMB.png] [--meta NAME...] [--module PATH]
// Decodes FILE through the module's imaging decoder: prints size and pixel format, writes the frame and the
// thumbnail as PNG files, prints metadata values by property name. Exits 0 when all that was asked is done (a file
// that stores no thumbnail says so on standard error), 2 for a command line it does not take, 1 for any other failure,
// said in words on standard error.
#include "HostChecks.h"
#include "com/ComBase.h"
#include "com/FileStream.h"
#include "com/PropIdl.h"
#include "wic/HeicDecoder.h"
#include "wic/WinCodec.h"
#include "exceptions/YErrorText.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// Releases a COM pointer on scope exit.
template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref() { Reset(); }
    void Reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T** Out()
    {
        Reset();
        return &p;
    }
    T* operator->() const { return p; }
};

int Usage(std::string const& reason)
{
    std::fprintf(stderr,
                 "wicdecode: %s\nusage: wicdecode FILE [--out OUT.png] [--thumb THUMB.png] [--meta NAME...] "
                 "[--module PATH]\n",
                 reason.c_str());
    return 2;
}

int Fail(char const* step, HRESULT hr, std::string const& reason)
{
    std::fprintf(stderr, "wicdecode: %s failed: %s: %s\n", step, hostcheck::ResultText(hr).c_str(), reason.c_str());
    return 1;
}

// Why the decoder refused a file or its pixels, in words: what its first bytes say it is, else what a HEIC file it
// does not decode may be.
std::string Undecoded(std::string const& file, char const* what)
{
    std::string const notHeic = hostcheck::NotHeic(file);
    if (!notHeic.empty())
        return notHeic;
    return file + " begins as a HEIC file does but " + what + ": it may be damaged or cut short, hold a picture the " +
           "decoder does not decode, or need more memory than it may use; the module's log in " +
           hostcheck::LogFolder() + " says why";
}

std::wstring Internal(std::string const& posixPath)
{
    return platform::PosixToInternalPath(posixPath);
}

char const* FormatName(WICPixelFormatGUID const& format)
{
    if (format == GUID_WICPixelFormat24bppBGR)
        return "24bppBGR";
    if (format == GUID_WICPixelFormat32bppBGRA)
        return "32bppBGRA";
    return "other";
}

// Whether a path is N in this process's descriptor folder (/proc/self/fd/N, where /dev/fd/N leads), a name of its
// descriptor N.
bool NamesDescriptor(std::filesystem::path const& file, int& descriptor)
{
    namespace fs = std::filesystem;
    std::string const name = file.filename().string();
    if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1) ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::error_code error, ownError;
    fs::path const folder = fs::canonical(file.has_parent_path() ? file.parent_path() : fs::path("."), error);
    fs::path const own = fs::canonical("/proc/self/fd", ownError);
    if (error || ownError || folder != own)
        return false;
    descriptor = std::stoi(name);
    return true;
}

// The file a path names once its symbolic links are followed (a link whose target is missing names that target,
// which the PNG then makes), or the name of a descriptor met on the way (/dev/stdout leads to /proc/self/fd/1, a link
// to the descriptor's file that is not followed); false for more links in a row than the system follows.
bool FollowLinks(std::string const& path, std::string& target)
{
    namespace fs = std::filesystem;
    constexpr int kMaxLinks = 40;
    fs::path file = path;
    for (int links = 0; links <= kMaxLinks; ++links)
    {
        int descriptor = -1;
        std::error_code error;
        fs::path const next = NamesDescriptor(file, descriptor) ? fs::path() : fs::read_symlink(file, error);
        if (next.empty())
        {
            target = file.string();
            return true;
        }
        file = file.parent_path() / next;
    }
    return false;
}

// Where a PNG goes: the path given, and when it names a descriptor of this process (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, or a link to one), a copy of that descriptor taken at the start, before the host opens
// files of its own. The PNG then goes to the descriptor itself, at its offset and in its append mode.
struct Destination
{
    Destination(Destination const&) = delete;
    Destination& operator=(Destination const&) = delete;
    Destination() = default;
    ~Destination()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    // Takes the copy when the path names a descriptor; one that is not open leaves descriptor at -1.
    void Resolve()
    {
        std::string target;
        int named = -1;
        if (path.empty() || !FollowLinks(path, target) || !NamesDescriptor(target, named))
            return;
        namesDescriptor = true;
        descriptor = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
        struct stat file = {}, output = {};
        standardOutput = named == STDOUT_FILENO ||
                         (descriptor >= 0 && ::fstat(descriptor, &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
                          file.st_dev == output.st_dev && file.st_ino == output.st_ino);
    }

    std::string path;
    bool namesDescriptor = false;
    int descriptor = -1;
    bool standardOutput = false; // descriptor 1, or one open on its file
};

struct Options
{
    std::string file;
    Destination out;
    Destination thumb;
    std::string module = VQ_DEFAULT_MODULE_PATH;
    std::vector<std::string> meta;
    std::FILE* text = stdout; // the host's own lines: standard error when a PNG goes to standard output
};

// Rows per CopyPixels call: 256, fewer where a band of them would pass 4 MiB (85 rows of a 16384-pixel 24-bit
// frame). A band is small beside the decoder's own bitmap of any frame worth banding, and a few hundred calls per
// frame keep the per-call cost out of sight.
constexpr unsigned long long kBandRows = 256;
constexpr unsigned long long kBandBytes = 4ull << 20;

// A PNG file written row by row: RGB or RGBA from BGR or BGRA rows, the fastest compression level (a file for
// looking at pixels). Each call arms libpng's error jump in its own frame, which holds nothing to destroy. The rows
// go to an unnamed file in the destination's folder (the folder of the file a symbolic link names, so the link stays
// and its target gets the PNG), which takes the destination's mode, and its name only once the whole file is written:
// one that fails, is never finished or whose process is killed leaves nothing. Where the file system has no unnamed
// files, a temporary file beside the destination (OUT.png.1.tmp) stands in, removed when it fails. The destination is
// thus the whole new PNG or what it was before. A descriptor, a device or a pipe is written in place.
class PngRows
{
public:
    PngRows(PngRows const&) = delete;
    PngRows& operator=(PngRows const&) = delete;
    PngRows() = default;
    ~PngRows() { Discard(); }

    bool Open(Destination const& destination, UINT width, UINT height, bool alpha)
    {
        if (!(destination.namesDescriptor ? OpenDescriptor(destination.descriptor) : OpenFile(destination.path)))
            return false;
        m_Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
        m_Info = m_Png ? png_create_info_struct(m_Png) : nullptr;
        if (m_Info == nullptr)
        {
            errno = ENOMEM;
            return false;
        }
        if (setjmp(png_jmpbuf(m_Png)))
            return false;
        png_init_io(m_Png, m_File);
        png_set_compression_level(m_Png, 1);
        png_set_IHDR(m_Png, m_Info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(m_Png, m_Info);
        png_set_bgr(m_Png);
        return true;
    }

    // Writes count rows of stride bytes each.
    bool Rows(unsigned char const* rows, UINT count, unsigned long long stride)
    {
        if (setjmp(png_jmpbuf(m_Png)))
            return false;
        for (UINT y = 0; y < count; ++y)
            png_write_row(m_Png, rows + y * stride);
        return true;
    }

    // Ends the file and moves it onto the destination.
    bool Finish()
    {
        if (m_Png == nullptr)
            return false;
        if (setjmp(png_jmpbuf(m_Png)))
            return false;
        png_write_end(m_Png, nullptr);
        if ((m_Unnamed && !Link()) || !Close() ||
            (!m_Temporary.empty() && std::rename(m_Temporary.c_str(), m_Path.c_str()) != 0))
            return false;
        m_Temporary.clear();
        return true;
    }

private:
    static void Quiet(png_structp, png_const_charp) {}

    // A copy of the descriptor, which shares its offset and append mode; false for one that is not open or not open
    // for writing.
    bool OpenDescriptor(int descriptor)
    {
        int const flags = descriptor >= 0 ? ::fcntl(descriptor, F_GETFL) : -1;
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        {
            errno = EBADF;
            return false;
        }
        int const copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        m_File = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
        if (m_File == nullptr && copy >= 0)
            ::close(copy);
        return m_File != nullptr;
    }

    // A device or a pipe (or a link to one) is written in place; else the file is made in the folder of the file that
    // the path names once its links are followed, and takes the mode of that file when it is there.
    bool OpenFile(std::string const& path)
    {
        struct stat existing = {};
        if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        {
            m_Path = path;
            m_File = std::fopen(path.c_str(), "wb");
            return m_File != nullptr;
        }
        if (!FollowLinks(path, m_Path))
        {
            errno = ELOOP;
            return false;
        }
        bool const replaces = ::stat(m_Path.c_str(), &existing) == 0;
        if (!CreateUnnamed() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            CreateTemporary();
        return m_File != nullptr && (!replaces || ::fchmod(::fileno(m_File), existing.st_mode & 07777) == 0);
    }

    // A file without a name in the destination's folder (O_TMPFILE); false with errno EOPNOTSUPP, EISDIR or EINVAL
    // where the file system (or the system) makes none.
    bool CreateUnnamed()
    {
        std::filesystem::path const folder = std::filesystem::path(m_Path).parent_path();
        int const file = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        m_File = file >= 0 ? ::fdopen(file, "wb") : nullptr;
        if (m_File == nullptr && file >= 0)
            ::close(file);
        m_Unnamed = m_File != nullptr;
        return m_Unnamed;
    }

    // A new file of its own beside the destination: "x" makes it or fails, and never opens a file (or a link) that
    // is there.
    void CreateTemporary()
    {
        TemporaryName([this](std::string const& name) {
            m_File = std::fopen(name.c_str(), "wbx");
            return m_File != nullptr;
        });
    }

    // Gives the whole unnamed file a temporary name beside the destination, which it is then moved from; a name that
    // is taken (by a file or a link) is left alone.
    bool Link()
    {
        if (std::fflush(m_File) != 0 || std::ferror(m_File) != 0)
            return false;
        int const file = ::fileno(m_File);
        std::string const self = "/proc/self/fd/" + std::to_string(file);
        return TemporaryName([&](std::string const& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                   (errno == ENOENT && ::linkat(file, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0);
        });
    }

    // Makes OUT.png.1.tmp, or .2.tmp and on up to .100.tmp while make meets a name that is taken (EEXIST), and keeps
    // the name it made.
    template <class Make> bool TemporaryName(Make make)
    {
        for (unsigned n = 1; n <= 100; ++n)
        {
            std::string const name = m_Path + "." + std::to_string(n) + ".tmp";
            if (make(name))
            {
                m_Temporary = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // Answers whether every byte reached the file: a write error, a failed flush or a failed close says not.
    bool Close()
    {
        if (m_Png != nullptr)
            png_destroy_write_struct(&m_Png, m_Info ? &m_Info : nullptr);
        m_Png = nullptr;
        m_Info = nullptr;
        bool ok = true;
        if (m_File != nullptr)
        {
            ok = std::fflush(m_File) == 0 && std::ferror(m_File) == 0;
            ok = std::fclose(m_File) == 0 && ok;
        }
        m_File = nullptr;
        return ok;
    }

    // Removes the temporary file of a PNG that was not finished.
    void Discard()
    {
        Close();
        if (!m_Temporary.empty())
            std::remove(m_Temporary.c_str());
        m_Temporary.clear();
    }

    std::string m_Path;
    std::string m_Temporary;
    bool m_Unnamed = false;
    std::FILE* m_File = nullptr;
    png_structp m_Png = nullptr;
    png_infop m_Info = nullptr;
};

// A PNG that could not be made, with the path and the system's reason (errno as the failing call left it).
int WriteFailed(std::string const& path)
{
    int const error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "wicdecode: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    return 1;
}

// Reads every pixel of the source in bands of rows and writes them to a PNG file as they come when a destination is
// given: beside the decoder's bitmap, only one band is held. The size and format lines go to text. Answers the exit
// code: 1 when the pixels do not come or the PNG cannot be written, each said in words.
int Save(IWICBitmapSource* source, Destination const& destination, char const* what, std::string const& file,
         std::FILE* text)
{
    std::string const& path = destination.path;
    std::string const step = std::string(what) == "frame" ? "CopyPixels" : std::string(what) + " CopyPixels";
    UINT width = 0, height = 0;
    HRESULT hr = source->GetSize(&width, &height);
    WICPixelFormatGUID format{};
    if (SUCCEEDED(hr))
        hr = source->GetPixelFormat(&format);
    if (FAILED(hr))
        return Fail(step.c_str(), hr, std::string("the decoder gave no size or pixel format of the ") + what);
    std::fprintf(text, "%s size: %u x %u\n%s pixel format: %s\n", what, width, height, what, FormatName(format));
    bool const alpha = format == GUID_WICPixelFormat32bppBGRA;
    unsigned long long const stride = static_cast<unsigned long long>(width) * (alpha ? 4 : 3);
    if (stride > 0xFFFFFFFFull)
        return Fail(step.c_str(), E_OUTOFMEMORY, std::string("the ") + what + "'s rows are too long to copy");
    unsigned long long const bandRows =
        stride == 0 ? kBandRows : std::max(1ull, std::min(kBandRows, kBandBytes / stride));
    std::vector<unsigned char> band(static_cast<std::size_t>(std::min<unsigned long long>(bandRows, height) * stride));
    PngRows png;
    for (UINT top = 0; top < height;)
    {
        UINT const rows = static_cast<UINT>(std::min<unsigned long long>(bandRows, height - top));
        WICRect const rect = {0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
        hr = source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(rows * stride), band.data());
        if (FAILED(hr))
            return Fail(step.c_str(), hr,
                        Undecoded(file, (std::string("its ") + what + "'s pixels did not decode").c_str()));
        // The file is made once the first band is in, so a frame that does not decode makes none; one that fails
        // later leaves none.
        errno = 0;
        if (!path.empty() &&
            ((top == 0 && !png.Open(destination, width, height, alpha)) || !png.Rows(band.data(), rows, stride)))
            return WriteFailed(path);
        top += rows;
    }
    errno = 0;
    if (!path.empty() && !png.Finish())
        return WriteFailed(path);
    return 0;
}

std::string Narrow(wchar_t const* text)
{
    std::string out;
    platform::Utf32ToUtf8(text ? std::wstring(text) : std::wstring(), out);
    return out;
}

void PrintValue(std::FILE* text, std::string const& name, PROPVARIANT const& pv)
{
    std::fprintf(text, "%s = ", name.c_str());
    switch (pv.vt)
    {
    case VT_UI2:
        std::fprintf(text, "%u (VT_UI2)\n", pv.uiVal);
        break;
    case VT_UI4:
        std::fprintf(text, "%u (VT_UI4)\n", pv.ulVal);
        break;
    case VT_I2:
        std::fprintf(text, "%d (VT_I2)\n", pv.iVal);
        break;
    case VT_I4:
        std::fprintf(text, "%d (VT_I4)\n", pv.lVal);
        break;
    case VT_R8:
        std::fprintf(text, "%.17g (VT_R8)\n", pv.dblVal);
        break;
    case VT_UI8:
        std::fprintf(text, "%u/%u (VT_UI8)\n", pv.uhVal.LowPart, pv.uhVal.HighPart);
        break;
    case VT_I8:
        std::fprintf(text, "%d/%d (VT_I8)\n", static_cast<int>(pv.hVal.LowPart), pv.hVal.HighPart);
        break;
    case VT_LPWSTR:
        std::fprintf(text, "\"%s\" (VT_LPWSTR)\n", Narrow(pv.pwszVal).c_str());
        break;
    case VT_FILETIME:
        std::fprintf(text, "%llu (VT_FILETIME)\n",
                     pv.filetime.dwLowDateTime | (static_cast<unsigned long long>(pv.filetime.dwHighDateTime) << 32));
        break;
    case VT_VECTOR | VT_UI8:
    case VT_VECTOR | VT_I8:
        for (ULONG i = 0; i < pv.cauh.cElems; ++i)
            if (pv.vt == (VT_VECTOR | VT_UI8))
                std::fprintf(text, "%s%u/%u", i ? " " : "", pv.cauh.pElems[i].LowPart, pv.cauh.pElems[i].HighPart);
            else
                std::fprintf(text, "%s%d/%d", i ? " " : "", static_cast<int>(pv.cah.pElems[i].LowPart),
                             pv.cah.pElems[i].HighPart);
        std::fprintf(text, " (%s)\n", pv.vt == (VT_VECTOR | VT_UI8) ? "VT_VECTOR|VT_UI8" : "VT_VECTOR|VT_I8");
        break;
    default:
        std::fprintf(text, "(VT %u)\n", pv.vt);
        break;
    }
}

int Run(Options const& o)
{
    HMODULE module = ::LoadLibraryW(Internal(o.module).c_str());
    if (module == nullptr)
    {
        DWORD const error = ::GetLastError();
        std::fprintf(stderr, "wicdecode: cannot load %s: %s (error %u)\n", o.module.c_str(),
                     YErrorText::ErrorMessage(error).c_str(), error);
        return 1;
    }
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow =
        reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, "DllCanUnloadNow")));
    if (getClassObject == nullptr)
    {
        std::fprintf(stderr, "wicdecode: %s has no DllGetClassObject: it is not a COM server\n", o.module.c_str());
        return 1;
    }
    {
        Ref<IClassFactory> factory;
        HRESULT hr =
            getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, reinterpret_cast<void**>(factory.Out()));
        if (FAILED(hr))
            return Fail("DllGetClassObject", hr, o.module + " does not serve the HEIC decoder's class");
        Ref<IWICBitmapDecoder> decoder;
        hr = factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(decoder.Out()));
        if (FAILED(hr))
            return Fail("CreateInstance", hr,
                        "the module made no decoder; its log in " + hostcheck::LogFolder() + " says why");
        factory.Reset();

        Ref<IStream> stream;
        hr = ::SHCreateStreamOnFileEx(Internal(o.file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr,
                                      stream.Out());
        if (FAILED(hr))
        {
            std::string const reason = hostcheck::UnreadableSource(o.file);
            return Fail("open file", hr, reason.empty() ? "cannot read " + o.file : reason);
        }
        hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
        if (FAILED(hr))
            return Fail("Initialize", hr, Undecoded(o.file, "the decoder refused it"));
        Ref<IWICBitmapFrameDecode> frame;
        hr = decoder->GetFrame(0, frame.Out());
        if (FAILED(hr))
            return Fail("GetFrame", hr, Undecoded(o.file, "the decoder gave no frame of it"));
        if (int const code = Save(frame.p, o.out, "frame", o.file, o.text))
            return code;
        if (!o.thumb.path.empty())
        {
            Ref<IWICBitmapSource> thumb;
            hr = frame->GetThumbnail(thumb.Out());
            // A photo without a thumbnail is no failure: the run goes on, and nothing is written where it would go.
            if (hr == WINCODEC_ERR_CODECNOTHUMBNAIL)
                std::fprintf(
                    stderr,
                    "wicdecode: no thumbnail: %s stores none that the decoder delivers, GetThumbnail answered %s; "
                    "nothing written to %s\n",
                    o.file.c_str(), hostcheck::ResultText(hr).c_str(), o.thumb.path.c_str());
            else if (FAILED(hr))
                return Fail("GetThumbnail", hr, "the decoder gave no thumbnail of " + o.file);
            else if (int const code = Save(thumb.p, o.thumb, "thumbnail", o.file, o.text))
                return code;
        }
        if (!o.meta.empty())
        {
            Ref<IWICMetadataQueryReader> reader;
            hr = frame->GetMetadataQueryReader(reader.Out());
            if (FAILED(hr))
                return Fail("GetMetadataQueryReader", hr, "the decoder gave no metadata reader of " + o.file);
            for (std::string const& name : o.meta)
            {
                PROPVARIANT pv;
                PropVariantInit(&pv);
                hr = reader->GetMetadataByName(Internal(name).c_str(), &pv);
                if (SUCCEEDED(hr))
                    PrintValue(o.text, name, pv);
                else
                    std::fprintf(o.text, "%s: %s: %s\n", name.c_str(), hostcheck::ResultText(hr).c_str(),
                                 hr == WINCODEC_ERR_UNSUPPORTEDOPERATION ? "a name the decoder does not know"
                                                                         : "the file holds no such value");
                PropVariantClear(&pv);
            }
        }
    }
    if (canUnloadNow)
        std::fprintf(o.text, "DllCanUnloadNow: %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // A write beyond the file-size limit (RLIMIT_FSIZE) fails with EFBIG and the unfinished PNG is removed, instead of
    // the signal ending the process with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        std::string const arg = argv[i];
        if ((arg == "--out" || arg == "--thumb" || arg == "--module") && i + 1 < argc)
            (arg == "--out" ? o.out.path : arg == "--thumb" ? o.thumb.path : o.module) = argv[++i];
        else if (arg == "--meta")
        {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                o.meta.push_back(argv[++i]);
        }
        else if (arg == "--out" || arg == "--thumb" || arg == "--module")
            return Usage(arg + " needs a file name after it");
        else if (arg.rfind("--", 0) == 0)
            return Usage("unknown option " + arg);
        else if (!o.file.empty())
            return Usage("one FILE at a time: " + o.file + " and " + arg + " given");
        else
            o.file = arg;
    }
    if (o.file.empty())
        return Usage("no FILE named");
    // A PNG that goes to standard output is all that it gets.
    o.out.Resolve();
    o.thumb.Resolve();
    if (o.out.standardOutput || o.thumb.standardOutput)
        o.text = stderr;
    return Run(o);
}
