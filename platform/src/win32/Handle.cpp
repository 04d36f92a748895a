/*
 * Maps handle values to shared kernel objects and runs waiting and closing through them.
 * RegisterHandle issues a value, LookupHandle returns a shared reference, and CloseHandle removes
 * the entry before closing the object. The table lock covers only the map, so a wait does not hold
 * up other handles.
 */
#include "win32/Handle.h"
#include "win32/ForkSafety.h"

#include <mutex>
#include <unordered_map>

namespace platform
{
namespace
{
struct HandleTable
{
    std::mutex Lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> Objects;
    // Values go up in steps of 4 (0x1000, 0x1004, ...) and are not put back into use after
    // closing, so a stale handle is not found rather than naming a newer object.
    std::uintptr_t Next = 0x1000;
};

HandleTable& Table()
{
    // Never destroyed: handles may be closed by static destructors of other units.
    static HandleTable* table = new HandleTable;
    return *table;
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::Handles, Table().Lock);
} // namespace

KernelObject::~KernelObject() = default;

// The default for objects that cannot be waited on; waitable kinds override it.
DWORD KernelObject::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

DWORD KernelObject::Close()
{
    return ERROR_SUCCESS;
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    std::uintptr_t value = table.Next;
    table.Next += 4;
    table.Objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    auto it = table.Objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.Objects.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}
} // namespace platform

BOOL CloseHandle(HANDLE handle)
{
    // Declared outside the locked block so that the object outlives it: Close and the destructor
    // then run without the lock and may use the table themselves.
    std::shared_ptr<platform::KernelObject> object;
    {
        platform::HandleTable& table = platform::Table();
        std::lock_guard<std::mutex> guard(table.Lock);
        auto it = table.Objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table.Objects.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        table.Objects.erase(it);
    }
    // The object goes (outside the table lock) once no waiter holds it any more.
    DWORD error = object->Close();
    object.reset();
    if (error != ERROR_SUCCESS)
    {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::shared_ptr<platform::KernelObject> object = platform::LookupHandle(handle);
    if (!object)
        return WAIT_FAILED;
    // The local reference keeps the object alive if another thread closes the handle during the
    // wait.
    return object->Wait(milliseconds);
}
