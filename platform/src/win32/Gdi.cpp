/*
 * Keeps bitmaps and device contexts as plain memory objects behind GDI-style calls. A handle is
 * the address of its object and also its key in one of two tables, so it is looked up before
 * anything behind it is read. A bitmap is created, selected into a context, used through the pixel
 * pointer, and can be deleted once no context has it selected. One mutex guards both tables and is
 * registered so that a fork finds them in a consistent state.
 */
#include "win32/Gdi.h"

#include "YLimits.h"
#include "win32/ForkSafety.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{
struct IDib
{
    LONG width = 0;
    LONG height = 0; // as created (sign gives the row order)
    WORD bits = 0;
    LONG stride = 0;
    std::vector<BYTE> pixels;
};

struct IDc
{
    HBITMAP selected = nullptr;
};

// Never destroyed, so objects released by other static destructors still find the tables.
struct IRegistry
{
    std::mutex lock;
    std::unordered_map<void*, std::unique_ptr<IDib>> dibs;
    std::unordered_map<void*, std::unique_ptr<IDc>> dcs;
};

IRegistry& Registry()
{
    static IRegistry* registry = new IRegistry;
    return *registry;
}

// Calling Registry() here builds the tables during static initialisation, before the lock is
// registered. The rank must be unique: a second lock of the same rank aborts the process.
platform::ForkSafeLock const g_RegistryFork(platform::ForkRank::Gdi, Registry().lock);
} // namespace

HBITMAP CreateDIBSection(HDC, BITMAPINFO const* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAPINFOHEADER const& h = info->bmiHeader;
    std::int64_t const w = h.biWidth;
    // Widened before it is negated, because the lowest 32-bit height has no positive counterpart
    // in 32 bits.
    std::int64_t const rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    if (h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32) || w <= 0 || rows <= 0 ||
        w > YLimits::MaxImageSide || rows > YLimits::MaxImageSide)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits make 72 bits, (72 + 31) / 32
    // gives 3 units, so 12 bytes.
    std::uint64_t const stride = ((static_cast<std::uint64_t>(w) * h.biBitCount + 31) / 32) * 4;
    if (stride * static_cast<std::uint64_t>(rows) > YLimits::MaxImageBytes)
    {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto dib = std::make_unique<IDib>();
    try
    {
        dib->pixels.assign(static_cast<std::size_t>(stride * static_cast<std::uint64_t>(rows)), 0);
    }
    catch (std::bad_alloc const&)
    {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    dib->width = h.biWidth;
    dib->height = h.biHeight;
    dib->bits = h.biBitCount;
    dib->stride = static_cast<LONG>(stride);
    // Read before ownership moves into the table. The object itself stays where it is, so the
    // handle remains valid.
    HBITMAP const handle = reinterpret_cast<HBITMAP>(dib.get());
    // The pixel vector is not resized after this, so the caller's pointer holds until
    // DeleteObject.
    if (bits != nullptr)
        *bits = dib->pixels.data();
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.dibs.emplace(dib.get(), std::move(dib));
    return handle;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out)
{
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto const it = r.dibs.find(object);
    if (it == r.dibs.end())
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the size needed, but the handle must still be a known bitmap.
    if (out == nullptr)
        return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP)))
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    IDib& d = *it->second;
    BITMAP b;
    b.bmType = 0;
    b.bmWidth = d.width;
    // The height is reported without its sign, so the caller cannot learn the row order from here.
    b.bmHeight = d.height < 0 ? -d.height : d.height;
    b.bmWidthBytes = d.stride;
    b.bmPlanes = 1;
    b.bmBitsPixel = d.bits;
    // This points at the live pixels, not at a copy.
    b.bmBits = d.pixels.data();
    std::memcpy(out, &b, sizeof(b));
    return static_cast<int>(sizeof(BITMAP));
}

int GetObject(HGDIOBJ object, int size, LPVOID out)
{
    return ::GetObjectW(object, size, out);
}

BOOL DeleteObject(HGDIOBJ object)
{
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto const it = r.dibs.find(object);
    if (it == r.dibs.end())
        return FALSE;
    // A bitmap still selected into a context cannot be deleted.
    for (auto const& dc : r.dcs)
        if (dc.second->selected == static_cast<HBITMAP>(object))
            return FALSE;
    r.dibs.erase(it);
    return TRUE;
}

HDC CreateCompatibleDC(HDC)
{
    auto dc = std::make_unique<IDc>();
    HDC const handle = reinterpret_cast<HDC>(dc.get());
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.dcs.emplace(dc.get(), std::move(dc));
    return handle;
}

// The selection goes with the context. The bitmap stays in its table and can then be deleted.
BOOL DeleteDC(HDC hdc)
{
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.dcs.erase(hdc) != 0 ? TRUE : FALSE;
}

// A null object clears the selection. The result is the bitmap selected before, which is null for
// a new context, so a null result alone does not tell failure from a first selection.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto const it = r.dcs.find(hdc);
    if (it == r.dcs.end() || (object != nullptr && r.dibs.count(object) == 0))
        return nullptr;
    HBITMAP const old = it->second->selected;
    it->second->selected = static_cast<HBITMAP>(object);
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    IRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto const it = r.dcs.find(hdc);
    if (it == r.dcs.end() || type != OBJ_BITMAP)
        return nullptr;
    return it->second->selected;
}
