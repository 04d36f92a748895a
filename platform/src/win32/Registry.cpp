/*
 * Keeps a registry in memory for the Win32 Reg functions: a tree of keys under numbered roots,
 * seeded from this machine's system files, with nothing written back to disk. The W and A entry
 * points meet in shared Impl functions, the A ones converting names and text data from and to
 * UTF-8. An Impl function takes g_ModelLock, has Resolve turn the handle into an OpenKey, and then
 * works on the Key nodes. Opening also runs Target to settle the 32-bit or 64-bit view, FillLazy
 * for late seeds, and the tree and MIME database lookups, in that order.
 */
#include "win32/Registry.h"

#include "win32/ForkSafety.h"
#include "win32/MimeTypes.h"

#include "win32/RegistrySeed.h"
#include "win32/Text.h"

#include <sys/utsname.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// ASCII is folded by hand, so the locale cannot affect it; other characters go through towlower,
// which follows the C locale. The result for a character must not change while keys exist, because
// NoCaseLess orders the sub-key maps by it.
wchar_t Fold(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        return static_cast<wchar_t>(c - L'A' + L'a');
    if (c < 0x80)
        return c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

bool SameName(std::wstring const& a, std::wstring const& b)
{
    // Lengths can be compared first because Fold maps one character to one character.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

// Treats two names as equivalent exactly when SameName holds, which keeps sub-key and value
// lookups in agreement. "abc" and "ABD" differ at c and d, so the first sorts lower; "Soft" is a
// prefix of "SOFTWARE" and sorts before it by length.
struct NoCaseLess
{
    bool operator()(std::wstring const& a, std::wstring const& b) const
    {
        std::size_t const n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            wchar_t const x = Fold(a[i]);
            wchar_t const y = Fold(b[i]);
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

// A value with an empty name is the key's default value, which callers reach with a null name.
// Text in data is held as raw wchar_t units, ending in a null only if the writer supplied one.
struct Value
{
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Nodes are shared: the parent's map holds one reference and an open handle another, so a key
// removed from the tree lives on until its last handle is closed.
struct Key
{
    std::wstring name;
    std::map<std::wstring, std::shared_ptr<Key>, NoCaseLess> subKeys;
    // Kept in insertion order, which is the index order that RegEnumValue shows.
    std::vector<Value> values;
    // Set when the key leaves the tree, so that Resolve can refuse handles that still hold it.
    bool deleted = false;

    // The pointer leads into the values vector and is good only until a value is added or erased
    // there, so use it under g_ModelLock and before such a change.
    Value* FindValue(std::wstring const& valueName)
    {
        for (auto& v : values)
        {
            if (SameName(v.name, valueName))
                return &v;
        }
        return nullptr;
    }
};

using Path = std::vector<std::wstring>;

struct OpenKey
{
    // Index into m_Roots, equal to the low bits of the predefined handle, except that
    // HKEY_CLASSES_ROOT resolves to kLocalMachine.
    int root = 0;
    Path path; // where the key lies in its root, views resolved
    // The view that sub-keys opened from this handle inherit when the caller names none.
    bool view32 = false;
    // Rights asked for at opening, without the view bits.
    REGSAM access = 0;
    std::shared_ptr<Key> node;
};

constexpr int kRoots = 4;
constexpr int kLocalMachine = 2;
constexpr REGSAM kViewBits = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

std::wstring const kSoftware = L"SOFTWARE";
std::wstring const kWow = L"WOW6432Node";

// Empty parts are dropped, so "\A\\B\" gives A and B. Null or empty text gives an empty path,
// which stands for the starting key itself.
Path Split(wchar_t const* text)
{
    Path out;
    if (!text)
        return out;
    std::wstring part;
    for (wchar_t const* p = text; *p; ++p)
    {
        if (*p == L'\\')
        {
            if (!part.empty())
                out.push_back(part);
            part.clear();
        }
        else
            part.push_back(*p);
    }
    if (!part.empty())
        out.push_back(part);
    return out;
}

// The length is explicit, so embedded and trailing nulls are converted like other characters and
// no null is added. The first call only measures; the INT_MAX test is there because the API takes
// the length as an int.
std::wstring Widen(char const* text, std::size_t length)
{
    if (length == 0 || length > INT_MAX)
        return std::wstring();
    int const n = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n);
    return out;
}

std::string Narrow(wchar_t const* text, std::size_t length)
{
    if (length == 0 || length > INT_MAX)
        return std::string();
    int const n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(char const* text)
{
    return text ? Widen(text, std::strlen(text)) : std::wstring();
}

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The stored form includes the null: "ab" becomes three wchar_t units, the last one left zero by
// the vector's fill.
std::vector<BYTE> TextBytes(std::wstring const& text)
{
    std::vector<BYTE> out((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(out.data(), text.c_str(), text.size() * sizeof(wchar_t));
    return out;
}

std::vector<BYTE> DwordBytes(DWORD value)
{
    std::vector<BYTE> out(sizeof(DWORD));
    std::memcpy(out.data(), &value, sizeof(DWORD));
    return out;
}

// Narrow form of stored text data (wchar_t units), as the A functions hand it out.
std::vector<BYTE> NarrowData(std::vector<BYTE> const& data)
{
    // The division drops a trailing partial unit. A stored null is converted with the rest, so
    // "ab" with its null gives 3 bytes, while a non-ASCII character takes more than one.
    std::size_t const units = data.size() / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    if (units)
        std::memcpy(text.data(), data.data(), units * sizeof(wchar_t));
    std::string const narrow = Narrow(text.data(), text.size());
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

// Counterpart of NarrowData for writing. A null within size is kept and none is added, so the
// caller's size decides whether the stored text is terminated.
std::vector<BYTE> WideData(BYTE const* data, DWORD size)
{
    std::wstring const text = Widen(reinterpret_cast<char const*>(data), size);
    std::vector<BYTE> out(text.size() * sizeof(wchar_t));
    if (!text.empty())
        std::memcpy(out.data(), text.data(), out.size());
    return out;
}

// A file that cannot be opened gives an empty string. The limit is tested between 4096-byte reads;
// the limits used here are multiples of that, so a longer file is cut exactly there.
std::string ReadSmallFile(char const* path, std::size_t limit = 0x40000)
{
    std::ifstream in(path, std::ios::binary);
    std::string out;
    char buffer[4096];
    while (in && out.size() < limit)
    {
        in.read(buffer, sizeof(buffer));
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return out;
}

std::string Trim(std::string text)
{
    std::size_t const b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    std::size_t const e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// The value of "key<sep>value" lines (first match), trimmed; quotes removed for os-release.
std::string FindField(std::string const& text, std::string const& key, char sep)
{
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string const line = text.substr(pos, end - pos);
        pos = end + 1;
        std::size_t const s = line.find(sep);
        // The line is cut at its first separator and the name trimmed before the exact comparison,
        // so "cpu MHz : 2400.5" matches the key "cpu MHz" and yields "2400.5". Later separators
        // stay in the value.
        if (s == std::string::npos || Trim(line.substr(0, s)) != key)
            continue;
        std::string value = Trim(line.substr(s + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string();
}

// Adds seed keys below a node (paths relative to it); values already there are kept.
void AddSeeds(std::shared_ptr<Key> const& holder, std::vector<platform::SeedKey> const& seeds)
{
    for (auto const& seed : seeds)
    {
        std::shared_ptr<Key> node = holder;
        for (auto const& part : Split(seed.Path.c_str()))
        {
            // operator[] adds a null slot for a missing part. It must be filled at once, since
            // lookups and enumeration dereference what they find in the map.
            auto& slot = node->subKeys[part];
            if (!slot)
            {
                slot = std::make_shared<Key>();
                slot->name = part;
            }
            node = slot;
        }
        for (auto const& v : seed.Values)
        {
            // Seeds carry text, so a type other than REG_NONE is stored through TextBytes with its
            // null.
            if (!node->FindValue(v.Name))
                node->values.push_back(
                    Value{v.Name, v.Type, v.Type == REG_NONE ? std::vector<BYTE>() : TextBytes(v.Text)});
        }
    }
}

std::wstring const kClasses = L"Classes";

// True for HKLM\SOFTWARE\Classes\<name>[\...] (HKEY_CLASSES_ROOT shows that key).
bool IsClassPath(int root, Path const& path)
{
    // A path in the 32-bit view, such as SOFTWARE\WOW6432Node\Classes\x, fails at path[1], so the
    // MIME database answers only outside that view. Callers rely on the size test when they use
    // path[2].
    return root == kLocalMachine && path.size() >= 3 && SameName(path[0], kSoftware) && SameName(path[1], kClasses);
}

// Guards the model, and its making: a child made by fork finds the model whole, or none yet.
std::mutex g_ModelLock;
platform::ForkSafeLock const g_ModelFork(platform::ForkRank::Registry, g_ModelLock);

class Model
{
public:
    // Under g_ModelLock.
    static Model& Get()
    {
        // Made at first use and not deleted, so the reference stays good until the process ends.
        static Model* model = nullptr;
        if (model == nullptr)
            model = new Model;
        return *model;
    }

    // Keys filled at their first opening (their own or one of their sub-keys').
    struct LazyKey
    {
        int root;
        Path path;
        // Runs with g_ModelLock held, so it must not call the Reg functions: the mutex is not
        // recursive. The paths it returns are relative to the lazy key.
        std::vector<platform::SeedKey> (*fill)();
        bool done;
    };

    // Fills a lazy key when the path is that key or lies below it. With Uninstall as the lazy key,
    // opening Uninstall\foo fills it, but opening its parent CurrentVersion does not, as that path
    // is shorter.
    void FillLazy(int root, Path const& path)
    {
        for (auto& lazy : m_Lazy)
        {
            if (lazy.done || lazy.root != root || path.size() < lazy.path.size())
                continue;
            bool under = true;
            for (std::size_t i = 0; i < lazy.path.size() && under; ++i)
                under = SameName(path[i], lazy.path[i]);
            if (!under)
                continue;
            // Marked before the fill and not reset, so the seeds are added once at most and
            // entries deleted afterwards do not come back.
            lazy.done = true;
            bool created = false;
            AddSeeds(Create(root, lazy.path, created), lazy.fill());
        }
    }

    // A class key that the tree lacks, answered afresh from the MIME database and not kept; null when the
    // database does not know it, or once the tree has held it (written or deleted since).
    std::shared_ptr<Key> ClassKey(int root, Path const& path)
    {
        if (!IsClassPath(root, path) || m_ClassesTaken.count(path[2]) != 0)
            return nullptr;
        auto const seeds = platform::ClassKeys(path[2]);
        if (seeds.empty())
            return nullptr;
        // A new node at each call: two handles opened this way share no data, and the key is not
        // listed when its parent is enumerated. Only the handle's reference keeps the node alive.
        auto node = std::make_shared<Key>();
        node->name = path[2];
        AddSeeds(node, seeds);
        // Walks on below the class name; an absent part makes node null, which ends the loop and
        // is the answer.
        for (std::size_t i = 3; i < path.size() && node; ++i)
        {
            auto const it = node->subKeys.find(path[i]);
            node = it == node->subKeys.end() ? nullptr : it->second;
        }
        return node;
    }

    // Before a class key or a key below it is written, created or deleted, its answer from the MIME database
    // becomes part of the tree, which holds it from then on.
    void TakeClassKey(int root, Path const& path)
    {
        if (!IsClassPath(root, path) || m_ClassesTaken.count(path[2]) != 0)
            return;
        Path const classPath(path.begin(), path.begin() + 3);
        // A class already in the tree is left as it is; only a missing one is copied in from the
        // database.
        if (!Find(root, classPath))
        {
            if (auto const node = ClassKey(root, classPath))
            {
                bool created = false;
                Create(root, Path(path.begin(), path.begin() + 2), created)->subKeys[path[2]] = node;
            }
        }
        // Must come after the ClassKey call, which gives null for names in this set. The name is
        // entered even if the database had no answer, so from now on the tree alone decides.
        m_ClassesTaken.insert(path[2]);
    }

    // Turns a handle into a copy of its open-key record. Callers hold g_ModelLock and use out only
    // after ERROR_SUCCESS.
    LSTATUS Resolve(HKEY key, OpenKey& out)
    {
        if (key == platform::PredefinedKey(0x80000000u))
        {
            // HKEY_CLASSES_ROOT is a view of HKLM\SOFTWARE\Classes.
            Path const classes{kSoftware, kClasses};
            FillLazy(kLocalMachine, classes);
            bool created = false;
            // Create instead of Find, so that the node is not null even if Classes has been
            // deleted. Full access is granted, so later access checks pass for predefined keys.
            out = OpenKey{kLocalMachine, classes, false, KEY_ALL_ACCESS | kViewBits,
                          Create(kLocalMachine, classes, created)};
            return ERROR_SUCCESS;
        }
        for (int i = 1; i < kRoots; ++i)
        {
            if (key == platform::PredefinedKey(0x80000000u + static_cast<std::uint32_t>(i)))
            {
                // An empty path can match only a lazy entry for the root itself. The one that Seed
                // adds is five parts deep, so it is not filled here.
                FillLazy(i, Path{});
                out = OpenKey{i, Path{}, false, KEY_ALL_ACCESS | kViewBits, m_Roots[i]};
                return ERROR_SUCCESS;
            }
        }
        auto const it = m_Handles.find(key);
        if (it == m_Handles.end())
            return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
        out = it->second;
        // One flag is enough: DeleteKeyImpl refuses keys that have sub-keys, so no key in the tree
        // hangs below a deleted one.
        if (out.node->deleted)
            return static_cast<LSTATUS>(ERROR_KEY_DELETED);
        return ERROR_SUCCESS;
    }

    // The path below the root that a sub-key of the open key names in the given view.
    static LSTATUS Target(OpenKey const& parent, wchar_t const* subKey, REGSAM desired, Path& path, bool& view32)
    {
        if ((desired & kViewBits) == kViewBits)
            return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
        // A view bit in desired wins; without one the parent's view carries on.
        view32 = (desired & KEY_WOW64_32KEY) ? true : (desired & KEY_WOW64_64KEY) ? false : parent.view32;
        path = parent.path;
        for (auto& part : Split(subKey))
            path.push_back(part);
        // In the 32-bit view SOFTWARE\Foo becomes SOFTWARE\WOW6432Node\Foo. The second test stops
        // a repeat: a sub-key opened from that handle starts from a path that already holds the
        // part.
        if (view32 && parent.root == kLocalMachine && !path.empty() && SameName(path[0], kSoftware) &&
            !(path.size() > 1 && SameName(path[1], kWow)))
            path.insert(path.begin() + 1, kWow);
        return ERROR_SUCCESS;
    }

    // An empty path gives the root. A missing part gives null, and the tree is left unchanged.
    std::shared_ptr<Key> Find(int root, Path const& path)
    {
        std::shared_ptr<Key> node = m_Roots[root];
        for (auto const& part : path)
        {
            auto const it = node->subKeys.find(part);
            if (it == node->subKeys.end())
                return nullptr;
            node = it->second;
        }
        return node;
    }

    // Makes the missing parts along the path. A new key has no sub-keys, so once one part is made
    // the later ones are too; created therefore tells whether the last part is new. It stays false
    // for an empty path.
    std::shared_ptr<Key> Create(int root, Path const& path, bool& created)
    {
        created = false;
        std::shared_ptr<Key> node = m_Roots[root];
        for (auto const& part : path)
        {
            auto& slot = node->subKeys[part];
            if (!slot)
            {
                slot = std::make_shared<Key>();
                slot->name = part;
                created = true;
            }
            node = slot;
        }
        return node;
    }

    // Handles are numbers from a counter, not addresses, the first being 0x10008. A closed one is
    // not given out again, so using it later gives ERROR_INVALID_HANDLE. Opening the same key
    // twice gives two handles, each to be closed.
    HKEY AddHandle(OpenKey const& key)
    {
        m_NextHandle += 8;
        HKEY const handle = reinterpret_cast<HKEY>(m_NextHandle);
        m_Handles[handle] = key;
        return handle;
    }

    // Erasing the record releases its reference, which frees a deleted or database-made key once
    // no other handle holds it.
    bool CloseHandle(HKEY key) { return m_Handles.erase(key) != 0; }

private:
    Model()
    {
        // The roots must exist before Seed, whose calls to Create start at m_Roots[root].
        for (auto& root : m_Roots)
            root = std::make_shared<Key>();
        Seed();
    }

    // Adds without looking for an existing value, so a name may be given only once for a key.
    void SetValue(int root, wchar_t const* path, wchar_t const* name, DWORD type, std::vector<BYTE> data)
    {
        bool created = false;
        auto const node = Create(root, Split(path), created);
        node->values.push_back(Value{name, type, std::move(data)});
    }

    // The values the library reads, taken from this machine.
    void Seed()
    {
        // A processor field that is missing leaves its value out, and a query for it reports
        // ERROR_FILE_NOT_FOUND. FindField takes the first match, so with several processors listed
        // the first one counts.
        std::string const cpu = ReadSmallFile("/proc/cpuinfo");
        std::string const osRelease = ReadSmallFile("/etc/os-release");
        wchar_t const* const processor = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
        std::string const model = FindField(cpu, "model name", ':');
        if (!model.empty())
            SetValue(kLocalMachine, processor, L"ProcessorNameString", REG_SZ, TextBytes(Widen(model.c_str())));
        std::string const vendor = FindField(cpu, "vendor_id", ':');
        if (!vendor.empty())
            SetValue(kLocalMachine, processor, L"VendorIdentifier", REG_SZ, TextBytes(Widen(vendor.c_str())));
        std::string const mhz = FindField(cpu, "cpu MHz", ':');
        // strtoul stops at the decimal point, so "2400.123" is stored as 2400.
        if (!mhz.empty())
            SetValue(kLocalMachine, processor, L"~MHz", REG_DWORD,
                     DwordBytes(static_cast<DWORD>(std::strtoul(mhz.c_str(), nullptr, 10))));

        std::string product = FindField(osRelease, "PRETTY_NAME", '=');
        if (product.empty())
            product = FindField(osRelease, "NAME", '=');
        if (product.empty())
            product = "Linux";
        std::string build;
        struct utsname u;
        if (::uname(&u) == 0)
            build = u.release;
        // Both views are written, since Target sends a 32-bit opening of SOFTWARE\Microsoft to
        // SOFTWARE\WOW6432Node\Microsoft.
        for (wchar_t const* view : {L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion"})
        {
            SetValue(kLocalMachine, view, L"ProductName", REG_SZ, TextBytes(Widen(product.c_str())));
            if (!build.empty())
                SetValue(kLocalMachine, view, L"CurrentBuildNumber", REG_SZ, TextBytes(Widen(build.c_str())));
        }
        bool created = false;
        // These keys are made without values so that they can be opened before a caller has
        // written there.
        Create(kLocalMachine, Split(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), created);
        Create(kLocalMachine, Split(L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), created);
        Create(1, Split(L"Software"), created);
        Create(kLocalMachine, Split(L"SOFTWARE\\Classes\\CLSID"), created);
        // Only the path without WOW6432Node gets the package list; the 32-bit key has no lazy
        // entry and stays empty until written to.
        m_Lazy.push_back(LazyKey{kLocalMachine, Split(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                                 &InstalledPackages, false});
    }

    static std::vector<platform::SeedKey> InstalledPackages()
    {
        // The read is capped at 64 MiB. Without a dpkg status file the text is empty.
        return platform::InstalledPackageKeys(ReadSmallFile("/var/lib/dpkg/status", 64u << 20));
    }

    std::vector<LazyKey> m_Lazy;
    // Class names the tree has taken over from the MIME database.
    std::set<std::wstring, NoCaseLess> m_ClassesTaken;

    std::shared_ptr<Key> m_Roots[kRoots];
    // Holds only handles from AddHandle; Resolve recognises predefined keys before it looks here.
    std::map<HKEY, OpenKey> m_Handles;
    std::uintptr_t m_NextHandle = 0x10000;
};

// Serves both opening and creating. The result is cleared before the first check that can fail on
// the key, so a failed call leaves a null handle. The disposition is written only when create is
// set.
LSTATUS OpenImpl(HKEY key, wchar_t const* subKey, REGSAM desired, PHKEY result, bool create, LPDWORD disposition)
{
    if (!result)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey parent;
    LSTATUS status = model.Resolve(key, parent);
    if (status != ERROR_SUCCESS)
        return status;
    OpenKey child;
    child.root = parent.root;
    status = Model::Target(parent, subKey, desired, child.path, child.view32);
    if (status != ERROR_SUCCESS)
        return status;
    // Must precede Find and Create: sub-keys that come from a lazy fill are not in the tree before
    // it.
    model.FillLazy(child.root, child.path);
    child.access = desired & ~kViewBits;
    // A handle that may write needs a node in the tree, as changes to a node made by ClassKey
    // would be seen through that handle alone. When creating, this must run before Create, which
    // would otherwise put an empty key in place of the database's answer.
    if (create || (child.access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0)
        model.TakeClassKey(child.root, child.path);
    if (create)
    {
        bool created = false;
        child.node = model.Create(child.root, child.path, created);
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    else
    {
        // The tree is asked first, and the MIME database only for a class that the tree has not
        // taken over.
        child.node = model.Find(child.root, child.path);
        if (!child.node)
            child.node = model.ClassKey(child.root, child.path);
        if (!child.node)
            return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    }
    *result = model.AddHandle(child);
    return ERROR_SUCCESS;
}

LSTATUS QueryImpl(HKEY key, wchar_t const* valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize, bool narrow)
{
    if (data && !dataSize)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey open;
    LSTATUS const status = model.Resolve(key, open);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(open.access & KEY_QUERY_VALUE))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    // A null name stands for the default value, stored under the empty name.
    Value const* value = open.node->FindValue(valueName ? valueName : L"");
    if (!value)
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    // Only text is converted for the A functions; a REG_DWORD keeps its bytes. The sizes below are
    // those of the converted form.
    std::vector<BYTE> const bytes = narrow && IsText(value->type) ? NarrowData(value->data) : value->data;
    if (type)
        *type = value->type;
    if (!dataSize)
        return ERROR_SUCCESS;
    DWORD const needed = static_cast<DWORD>(bytes.size());
    // Null data asks for the size alone and succeeds. For a stored "ab" with its null, an A caller
    // offering 2 bytes gets ERROR_MORE_DATA and *dataSize 3, with data untouched.
    if (data)
    {
        if (*dataSize < needed)
        {
            *dataSize = needed;
            return static_cast<LSTATUS>(ERROR_MORE_DATA);
        }
        if (needed)
            std::memcpy(data, bytes.data(), needed);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LSTATUS SetImpl(HKEY key, wchar_t const* valueName, DWORD type, BYTE const* data, DWORD dataSize, bool narrow)
{
    if (!data && dataSize)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey open;
    LSTATUS const status = model.Resolve(key, open);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(open.access & KEY_SET_VALUE))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    // Null data is accepted only with size 0, which stores an empty value.
    std::vector<BYTE> bytes =
        narrow && IsText(type) ? WideData(data, dataSize) : std::vector<BYTE>(data, data + (data ? dataSize : 0));
    std::wstring const name = valueName ? valueName : L"";
    // An existing value keeps its position and the spelling of its name; only its type and data
    // are replaced.
    if (Value* existing = open.node->FindValue(name))
    {
        existing->type = type;
        existing->data = std::move(bytes);
    }
    else
        open.node->values.push_back(Value{name, type, std::move(bytes)});
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer whose size counts characters without the null.
template <class Ch> LSTATUS PutName(std::basic_string<Ch> const& name, Ch* out, LPDWORD outSize)
{
    if (!out || !outSize)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    // On entry the size must leave room for the null, on return it does not count it: "abc" needs
    // at least 4 and comes back as 3. With too little room the size is left as it was.
    if (name.size() >= *outSize)
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(Ch));
    *outSize = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

template <class Ch> std::basic_string<Ch> Form(std::wstring const& name)
{
    // The choice is made at compile time because the two branches return different string types,
    // and only one fits Ch.
    if constexpr (std::is_same_v<Ch, wchar_t>)
        return name;
    else
        return Narrow(name.data(), name.size());
}

template <class Ch> LSTATUS EnumKeyImpl(HKEY key, DWORD index, Ch* name, LPDWORD nameSize)
{
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey open;
    LSTATUS const status = model.Resolve(key, open);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(open.access & KEY_ENUMERATE_SUB_KEYS))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    if (index >= open.node->subKeys.size())
        return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    // The index follows the map's case-blind name order, so creating or deleting a sub-key between
    // calls can shift the later ones. The map has no random access, so each call walks from the
    // start.
    auto it = open.node->subKeys.begin();
    std::advance(it, index);
    return PutName(Form<Ch>(it->second->name), name, nameSize);
}

template <class Ch>
LSTATUS EnumValueImpl(HKEY key, DWORD index, Ch* name, LPDWORD nameSize, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey open;
    LSTATUS status = model.Resolve(key, open);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(open.access & KEY_QUERY_VALUE))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    if (index >= open.node->values.size())
        return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    Value const& value = open.node->values[index];
    // The name is written before the data is checked. After ERROR_MORE_DATA for the data, nameSize
    // already holds the length without the null, so a caller must set it back to the buffer's size
    // before trying again.
    status = PutName(Form<Ch>(value.name), name, nameSize);
    if (status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = value.type;
    if (dataSize)
    {
        bool constexpr narrow = !std::is_same_v<Ch, wchar_t>;
        std::vector<BYTE> const bytes = narrow && IsText(value.type) ? NarrowData(value.data) : value.data;
        DWORD const needed = static_cast<DWORD>(bytes.size());
        if (data && *dataSize < needed)
        {
            *dataSize = needed;
            return static_cast<LSTATUS>(ERROR_MORE_DATA);
        }
        if (data && needed)
            std::memcpy(data, bytes.data(), needed);
        *dataSize = needed;
    }
    return ERROR_SUCCESS;
}

// An empty subKey names the open key itself, while null is refused. Only a key without sub-keys
// can be deleted.
LSTATUS DeleteKeyImpl(HKEY key, wchar_t const* subKey, REGSAM desired)
{
    if (!subKey)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey parent;
    LSTATUS status = model.Resolve(key, parent);
    if (status != ERROR_SUCCESS)
        return status;
    Path path;
    bool view32 = false;
    status = Model::Target(parent, subKey, desired, path, view32);
    if (status != ERROR_SUCCESS)
        return status;
    // An empty path is a root, which has no parent to be erased from.
    if (path.empty())
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    // Needs the full path, so it runs before the last part is removed. It puts a class known only
    // to the MIME database into the tree, where it can be found and erased, and keeps the database
    // from bringing it back.
    model.TakeClassKey(parent.root, path);
    std::wstring const last = path.back();
    path.pop_back();
    auto const holder = model.Find(parent.root, path);
    if (!holder)
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    auto const it = holder->subKeys.find(last);
    if (it == holder->subKeys.end())
        return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    if (!it->second->subKeys.empty())
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    // Flagged before the erase, which invalidates it and may free the node; open handles keep the
    // node and see the flag.
    it->second->deleted = true;
    holder->subKeys.erase(it);
    return ERROR_SUCCESS;
}

LSTATUS DeleteValueImpl(HKEY key, wchar_t const* valueName)
{
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    OpenKey open;
    LSTATUS const status = model.Resolve(key, open);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(open.access & KEY_SET_VALUE))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    std::wstring const name = valueName ? valueName : L"";
    auto& values = open.node->values;
    for (auto it = values.begin(); it != values.end(); ++it)
    {
        if (SameName(it->name, name))
        {
            // Later values move down one index, so a caller that deletes while enumerating should
            // not advance its index. The loop must end here, as it is no longer valid.
            values.erase(it);
            return ERROR_SUCCESS;
        }
    }
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

// Keeps a converted text alive for the call; null stays null.
struct WideArg
{
    explicit WideArg(char const* text) : m_Null(text == nullptr), m_Text(Widen(text)) {}
    // The pointer is good as long as the WideArg lives; a temporary in an argument list lasts
    // until the call returns. Null is tracked apart from empty text because creating and deleting
    // refuse null but accept "".
    wchar_t const* get() const { return m_Null ? nullptr : m_Text.c_str(); }
    bool m_Null;
    std::wstring m_Text;
};
} // namespace

// A null or empty subKey gives a second handle to the same key.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    return OpenImpl(key, subKey, desired, result, false, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    return RegOpenKeyExW(key, WideArg(subKey).get(), options, desired, result);
}

// The class, options and security arguments are ignored. An empty subKey opens the key itself, and
// null is refused here because OpenImpl would treat it as empty.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition)
{
    if (!subKey)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return OpenImpl(key, subKey, desired, result, true, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    return RegCreateKeyExW(key, WideArg(subKey).get(), reserved, nullptr, options, desired, security, result,
                           disposition);
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined keys have no entry in the handle table, so closing one succeeds here without the
    // lock and changes nothing.
    for (std::uint32_t i = 0; i < kRoots; ++i)
    {
        if (key == platform::PredefinedKey(0x80000000u + i))
            return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(g_ModelLock);
    Model& model = Model::Get();
    return model.CloseHandle(key) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return QueryImpl(key, valueName, type, data, dataSize, false);
}

// Sizes count bytes of the UTF-8 form for text, so they can differ from those that the W function
// reports for the same value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    return QueryImpl(key, WideArg(valueName).get(), type, data, dataSize, true);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, BYTE const* data, DWORD dataSize)
{
    return SetImpl(key, valueName, type, data, dataSize, false);
}

// Text is taken as UTF-8 and stored as wchar_t units, so both forms of the query can read it.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, BYTE const* data, DWORD dataSize)
{
    return SetImpl(key, WideArg(valueName).get(), type, data, dataSize, true);
}

// The class and time arguments are not used.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR, LPDWORD, FILETIME*)
{
    return EnumKeyImpl<wchar_t>(key, index, name, nameSize);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD, FILETIME*)
{
    return EnumKeyImpl<char>(key, index, name, nameSize);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    return EnumValueImpl<wchar_t>(key, index, name, nameSize, type, data, dataSize);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    return EnumValueImpl<char>(key, index, name, nameSize, type, data, dataSize);
}

// With no view bits the delete follows the view of the handle.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    return DeleteKeyImpl(key, subKey, 0);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    return DeleteKeyImpl(key, WideArg(subKey).get(), 0);
}

// Only the view bits of desired matter here; they choose the 32-bit or 64-bit tree, and both
// together are refused.
LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD)
{
    return DeleteKeyImpl(key, subKey, desired);
}

LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM desired, DWORD)
{
    return DeleteKeyImpl(key, WideArg(subKey).get(), desired);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    return DeleteValueImpl(key, valueName);
}

// A null name stays null through WideArg and deletes the default value.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    return DeleteValueImpl(key, WideArg(valueName).get());
}
