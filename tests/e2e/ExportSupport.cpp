/*
 * Drives the conversion module for the tests in three ways: inside this process through its
 * exported functions, in a forked copy of this process, and in host programs started by fork and
 * execve under chosen limits. Module() loads the library once, and the in-process conversions, the
 * forked one and the decoder reference share that instance. Spawn and ForkConvertW hand back a pid
 * without waiting, so the caller has to pass it to WaitExit or StopWhen for the child to be
 * reaped. Around these sit helpers that build a small HEIC file, quote and convert paths, run
 * shell commands, and turn decoded pictures and metadata into plain buffers and text.
 */
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "MemoryGroup.h"
#include "TempFolder.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/FileStream.h"
#include "com/PropIdl.h"
#include "wic/WinCodec.h"
#include "win32/PathEdge.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <grp.h>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace exporttest
{
namespace
{
// Makes this process and those it starts see a file system without unnamed files: openat with O_TMPFILE in its flags
// fails with EOPNOTSUPP, and openat2, whose flags a filter cannot read, is missing (ENOSYS), as on an older system.
bool RefuseUnnamedFiles()
{
#if defined(__x86_64__)
    // System call numbers differ between architectures, so the filter has to know which one its
    // numbers belong to.
    constexpr unsigned int kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned int kArch = AUDIT_ARCH_AARCH64;
#else
    // Zero makes the function answer false before it changes anything in the process.
    constexpr unsigned int kArch = 0;
#endif
    // The low half of openat's third argument, its flags.
    constexpr unsigned int kFlags = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) +
                                    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : sizeof(std::uint32_t));
    // Jump offsets count the instructions skipped after the jump itself. With the instructions
    // numbered from 0, another architecture goes from 1 to 8 (allow), openat2 from 3 to 9
    // (ENOSYS), and a call other than openat from 4 to 8. For openat the flags are loaded, and 6
    // leads to 7 (EOPNOTSUPP) or 8. O_TMPFILE contains the O_DIRECTORY bit and JSET matches on any
    // common bit, so that bit is masked out; otherwise ordinary directory opens would be refused
    // too. Adding or removing an instruction means recounting the offsets.
    static sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    };
    static sock_fprog const filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // The kernel accepts a filter from an unprivileged process only once no_new_privs is set, so
    // the order of the two calls matters. Both settings survive execve.
    return kArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
} // namespace

LoadedModule const& Module()
{
    // Initialising a local static is thread-safe and happens once. If the lambda throws, nothing
    // is stored and the next call tries again.
    static LoadedModule const loaded = [] {
        // Static, so the folder outlives the lambda: the module writes its logs there for as long
        // as the process runs. PROGRAMDATA is set before dlopen so that code run at load time sees
        // it already.
        static testsupport::TempFolder folder;
        LoadedModule m;
        m.programData = folder.Path();
        ::setenv("PROGRAMDATA", m.programData.c_str(), 1);
        // Never unloaded: the module's unload work runs at exit.
        m.handle = ::dlopen(VQ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m.handle == nullptr)
            throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
        m.heicToJpegW = reinterpret_cast<EntryW>(::dlsym(m.handle, "HeicToJPEGW"));
        m.heicToJpeg = reinterpret_cast<EntryA>(::dlsym(m.handle, "HeicToJPEG"));
        if (m.heicToJpegW == nullptr || m.heicToJpeg == nullptr)
            throw std::runtime_error("conversion exports missing");
        return m;
    }();
    return loaded;
}

HRESULT ConvertW(std::wstring const& commandLine)
{
    // The export takes a writable string, so it gets a private copy. For an empty command line
    // &line[0] is the terminating null, which makes a valid empty string.
    std::wstring line = commandLine;
    return Module().heicToJpegW(nullptr, nullptr, &line[0], 1);
}

HRESULT ConvertA(std::string const& commandLine)
{
    std::string line = commandLine;
    return Module().heicToJpeg(nullptr, nullptr, &line[0], 1);
}

std::string LogFolder(std::string const& programData)
{
    return programData + "/Dunmere/Velquin/Logs";
}

std::string LogText()
{
    return LogText(Module().programData);
}

std::string LogText(std::string const& programData)
{
    std::string const folder = LogFolder(programData);
    std::string text;
    // A folder that does not exist lists as empty and gives an empty text. Several logs are joined
    // in name order, since List sorts.
    for (auto const& name : List(folder))
    {
        auto const bytes = ReadFileBytes(folder + "/" + name);
        text.append(bytes.begin(), bytes.end());
    }
    return text;
}

void CopyFile(std::string const& from, std::string const& to)
{
    // Only the bytes travel, so the copy does not take over the times of the original; a test that
    // compares times has to set them itself.
    WriteFileBytes(to, ReadFileBytes(from));
}

std::vector<std::string> List(std::string const& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as empty. OpenIn relies on this when the process it
    // looks at is already gone.
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, and callers compare and join the names.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> SmallHeic(std::string const& picture, bool garbled)
{
    testsupport::HevcOptions options;
    options.source = picture;
    testsupport::HevcItemParts parts = testsupport::SplitAnnexB(testsupport::MakeHevcStream(options));
    // The first four bytes stay and the rest become 0x5A, while the properties added below stay
    // intact. The file can therefore still be read, and only decoding its picture fails.
    if (garbled)
        std::fill(parts.data.begin() + 4, parts.data.end(), static_cast<unsigned char>(0x5A));
    testsupport::HeifFile file;
    testsupport::HeifItem item;
    item.id = 1;
    item.type = "hvc1";
    item.data = parts.data;
    // The options set only the picture source, so the stream has the default size of HevcOptions,
    // and the 64 x 48 stated here has to agree with it.
    item.properties = {file.AddProperty(parts.hvcC), file.AddProperty(testsupport::Ispe(64, 48))};
    file.items.push_back(item);
    return file.Build();
}

std::wstring Internal(std::string const& posixPath)
{
    return platform::PosixToInternalPath(posixPath);
}

std::wstring Quoted(std::string const& path)
{
    return L"\"" + platform::Utf8ToUtf32(path) + L"\"";
}

int Shell(std::string const& command)
{
    // system answers a wait status, not an exit code: a command that ends with 1 gives 256, from
    // which WEXITSTATUS takes the 1. A shell ended by a signal, or one that could not be started,
    // gives -1.
    int const status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellOutput(std::string const& command)
{
    // Standard error is not captured unless the command redirects it, and the exit status is
    // dropped, so a command that fails silently looks like one with nothing to say.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

std::string Quote(std::string const& text)
{
    // Nothing can be escaped inside single quotes, so an embedded quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> RundllCommand(std::vector<std::string> const& arguments)
{
    // Module and entry point form one argument joined by a comma, so the caller's arguments start
    // at argv[2].
    std::vector<std::string> argv = {VQ_RUNDLL_PATH, std::string(VQ_MODULE_PATH) + ",HeicToJPEG"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> WicdecodeCommand(std::vector<std::string> const& arguments)
{
    std::vector<std::string> argv = {VQ_WICDECODE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--module", VQ_MODULE_PATH});
    return argv;
}

int SpawnRundll(std::string const& programData, std::vector<std::string> const& arguments, int uid,
                unsigned int alarmSeconds)
{
    ChildLimits limits;
    limits.uid = uid;
    limits.alarmSeconds = alarmSeconds;
    return Spawn(RundllCommand(arguments), programData, limits);
}

int Spawn(std::vector<std::string> const& command, std::string const& programData, ChildLimits const& limits)
{
    // Everything the child needs is built before the fork: it only calls async-signal-safe functions.
    std::vector<std::string> argv = command;
    // The pointers lead into the strings of argv, which must not be changed or resized from here
    // on. execve wants the array to end with a null pointer.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    // This is the child's whole environment; nothing is inherited from the test process. A test
    // that needs another variable has to list it in the limits.
    std::vector<std::string> env = {"PROGRAMDATA=" + programData, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    env.insert(env.end(), limits.environment.begin(), limits.environment.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char const* const errorFile = limits.errorFile.empty() ? nullptr : limits.errorFile.c_str();
    char const* const memoryGroup = limits.memoryGroup.empty() ? nullptr : limits.memoryGroup.c_str();
    std::vector<std::pair<int, int>> const& descriptors = limits.descriptors;
    // Sized before the fork because the child may not allocate. An entry still at -1 after the
    // first loop marks a number to be closed.
    std::vector<int> moved(descriptors.size(), -1);
    // In the child, exit code 125 means that a step of the set-up failed and 126 that execve did,
    // which lets a test tell them from the program's own codes.
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        // Opened before the user, the limits and the filter change, so the file is made with this
        // process's rights. A listed descriptor with number 2 as its target still replaces it
        // afterwards.
        int const error =
            errorFile ? ::open(errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0600) : ::open("/dev/null", O_WRONLY);
        if (error >= 0)
            ::dup2(error, 2);
        // Each descriptor is first moved out of the way of the numbers it and the others go to.
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if (descriptors[i].first >= 0 && (moved[i] = ::fcntl(descriptors[i].first, F_DUPFD_CLOEXEC, 256)) < 0)
                ::_exit(125);
        // With {5, 6} and {6, 5} a direct dup2 would overwrite 6 before it was copied; from copies
        // at 256 and above both arrive intact. dup2 leaves close-on-exec off on the target, while
        // the high copies vanish at execve. Closing a number that was not open gives EBADF and is
        // accepted.
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if (moved[i] >= 0 ? ::dup2(moved[i], descriptors[i].second) < 0
                              : ::close(descriptors[i].second) < 0 && errno != EBADF)
                ::_exit(125);
        // The user goes last: after setuid the process no longer has the right to change its
        // groups.
        int const uid = limits.uid;
        if (uid != -1 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                          ::setuid(static_cast<uid_t>(uid)) != 0))
            ::_exit(125);
        // Soft and hard limit are the same, so an unprivileged child cannot raise its limit again.
        // Zero leaves the inherited limit alone.
        struct rlimit const addressSpace = {limits.addressSpace, limits.addressSpace};
        if (limits.addressSpace != 0 && ::setrlimit(RLIMIT_AS, &addressSpace) != 0)
            ::_exit(125);
        struct rlimit const fileSize = {limits.fileSize, limits.fileSize};
        if (limits.fileSize != 0 && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(125);
        if (memoryGroup != nullptr && !testsupport::JoinMemoryGroup(memoryGroup))
            ::_exit(125);
        ::signal(SIGXFSZ, SIG_DFL);
        // Installed after the other set-up, so the filter applies to the program and not to the
        // opens above. The alarm set next also stays pending across execve.
        if (!limits.unnamedFiles && !RefuseUnnamedFiles())
            ::_exit(125);
        ::alarm(limits.alarmSeconds);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(126);
    }
    return static_cast<int>(pid);
}

int ForkConvertW(std::wstring const& commandLine, unsigned int alarmSeconds)
{
    // Copying the line and looking up the entry happen before the fork, so a first call of
    // Module() loads the library in the parent. The child leaves through _exit, which skips the
    // exit handlers and stdio buffers it inherited.
    std::wstring line = commandLine;
    EntryW const entry = Module().heicToJpegW;
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        ::alarm(alarmSeconds);
        ::_exit(entry(nullptr, nullptr, &line[0], 1) == S_OK ? 0 : 1);
    }
    return static_cast<int>(pid);
}

int WaitExit(int pid)
{
    int status = 0;
    // A signal handled in this process can interrupt the wait, which is then simply repeated. Any
    // other error, such as a child already reaped, answers -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HostOutputs ConvertOnBothHosts(std::string const& file, std::vector<std::string> const& environment)
{
    // The hosts run one after the other and share one PROGRAMDATA folder. Both folders are removed
    // on return, so the outputs are read into memory first.
    testsupport::TempFolder out, programData;
    ChildLimits limits;
    limits.environment = environment;
    HostOutputs o;
    if (WaitExit(Spawn(RundllCommand({file, out.Path("x.jpg")}), programData.Path(), limits)) == 0)
        o.jpeg = ReadFileBytes(out.Path("x.jpg"));
    if (WaitExit(Spawn(WicdecodeCommand({file, "--out", out.Path("x.png")}), programData.Path(), limits)) == 0)
        o.png = ReadFileBytes(out.Path("x.png"));
    return o;
}

std::vector<OpenFile> OpenIn(int pid, std::string const& folder)
{
    std::vector<OpenFile> open;
    std::string const descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (std::string const& name : List(descriptors))
    {
        std::string const descriptor = descriptors + "/" + name;
        std::vector<char> target(4096);
        // readlink adds no terminating null, so the length comes from its result. A descriptor
        // closed since the listing gives -1, hence an empty path that matches no folder.
        ssize_t const n = ::readlink(descriptor.c_str(), target.data(), target.size());
        std::string const path(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        struct stat st = {};
        // The slash keeps /tmp/a from matching /tmp/ab/x. stat goes through the /proc link rather
        // than the path, so it reaches a file that has no name any more.
        if (path.rfind(folder + "/", 0) == 0 && ::stat(descriptor.c_str(), &st) == 0)
            open.push_back({path, static_cast<long long>(st.st_size)});
    }
    return open;
}

bool StopWhen(int pid, std::function<bool()> const& reached)
{
    for (;;)
    {
        int status = 0;
        if (!reached())
        {
            // Polls every millisecond. WNOHANG answers at once, and the child's pid comes back
            // only when it has ended, which also reaps it.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return false;
            ::usleep(1000);
            continue;
        }
        ::kill(pid, SIGSTOP);
        // The signal takes effect at some later moment, so wait until the child has really
        // stopped. WUNTRACED reports a stop as well as an end, and an end means the child finished
        // first.
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
            return false;
        // The child may have run on between the first check and the stop. Only an answer taken
        // while it stands still counts; otherwise it continues and the watch starts over.
        if (reached())
            return true;
        ::kill(pid, SIGCONT);
    }
}

int OtherUser()
{
    return ::geteuid() == 0 ? 65534 : -1;
}

namespace
{
// Holds one COM reference and releases it at the end of the scope. It has no copy handling, so use
// it only as a local: a copy would release the same reference twice.
template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
};

bool CopyInOneBuffer(IWICBitmapSource* source, OneBuffer& out)
{
    WICPixelFormatGUID format{};
    if (FAILED(source->GetSize(&out.width, &out.height)) || FAILED(source->GetPixelFormat(&format)))
        return false;
    bool const alpha = format == GUID_WICPixelFormat32bppBGRA;
    // Any other pixel format ends here with the size filled in, format still "other" and no
    // pixels.
    if (!alpha && format != GUID_WICPixelFormat24bppBGR)
        return false;
    out.format = alpha ? "32bppBGRA" : "24bppBGR";
    UINT const bytesPerPixel = alpha ? 4 : 3;
    // Rows are packed without padding: 64 pixels of BGR take 192 bytes, and 48 such rows 9216.
    UINT const stride = out.width * bytesPerPixel;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * out.height);
    if (FAILED(source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    std::size_t const count = static_cast<std::size_t>(out.width) * out.height;
    // Reverses BGR to RGB and steps over alpha. In BGRA, pixel 1 occupies bytes 4 to 7; bytes 6, 5
    // and 4 go to rgb[3], rgb[4] and rgb[5], and byte 7 is dropped.
    out.rgb.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            out.rgb[3 * i + c] = pixels[bytesPerPixel * i + 2 - c];
    return true;
}

// A metadata answer: its type, then a string as UTF-8, a vector's elements or the value's eight bytes, in hex.
std::string Answer(PROPVARIANT const& value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%u ", static_cast<unsigned>(value.vt));
    std::string answer = text;
    if (value.vt == VT_LPWSTR)
    {
        std::string utf8;
        platform::Utf32ToUtf8(value.pwszVal ? std::wstring(value.pwszVal) : std::wstring(), utf8);
        return answer + utf8;
    }
    // A single value prints all eight bytes of the union, whatever its type; PropVariantInit
    // cleared them beforehand. Vector elements are read through cauh as eight-byte values, so ask
    // only for names whose vectors hold such elements.
    bool const vector = (value.vt & VT_VECTOR) != 0;
    ULONG const count = vector ? value.cauh.cElems : 1;
    for (ULONG i = 0; i < count; ++i)
    {
        std::snprintf(text, sizeof text, "%016llx ",
                      static_cast<unsigned long long>(vector ? value.cauh.pElems[i].QuadPart : value.uhVal.QuadPart));
        answer += text;
    }
    return answer;
}
} // namespace

OneBufferCopies OneBufferReference(std::string const& file, std::vector<std::string> const& metadataNames)
{
    OneBufferCopies out;
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(Module().handle, "DllGetClassObject"));
    // Each step of the chain below needs the object from the one before, and the first failure
    // returns with every flag still false. The references are released in reverse order of
    // declaration, the frame before its decoder.
    Ref<IClassFactory> factory;
    Ref<IWICBitmapDecoder> decoder;
    Ref<IStream> stream;
    Ref<IWICBitmapFrameDecode> frame;
    if (getClassObject == nullptr ||
        FAILED(getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory.p))) ||
        FAILED(factory.p->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder.p))) ||
        FAILED(::SHCreateStreamOnFileEx(Internal(file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr,
                                        &stream.p)) ||
        FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
        FAILED(decoder.p->GetFrame(0, &frame.p)))
        return out;
    out.frameCopied = CopyInOneBuffer(frame.p, out.frame);
    Ref<IWICBitmapSource> thumb;
    // hasThumb and thumbCopied are kept apart so that a test can tell a picture without a
    // thumbnail from a thumbnail that failed to copy.
    out.hasThumb = SUCCEEDED(frame.p->GetThumbnail(&thumb.p));
    if (out.hasThumb)
        out.thumbCopied = CopyInOneBuffer(thumb.p, out.thumb);
    Ref<IWICMetadataQueryReader> reader;
    if (metadataNames.empty() || FAILED(frame.p->GetMetadataQueryReader(&reader.p)))
        return out;
    for (std::string const& name : metadataNames)
    {
        PROPVARIANT value;
        PropVariantInit(&value);
        // A failed name does not stop the others. It leaves its code in eight hex digits, so
        // E_FAIL reads "NAME: 80004005".
        HRESULT const hr = reader.p->GetMetadataByName(Internal(name).c_str(), &value);
        char code[16];
        std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(hr));
        out.metadata.push_back(name + (SUCCEEDED(hr) ? " = " + Answer(value) : ": " + std::string(code)));
        PropVariantClear(&value);
    }
    return out;
}
} // namespace exporttest
