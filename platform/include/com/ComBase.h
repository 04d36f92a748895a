// COM initialisation per thread and in-process object creation.
#pragma once

#include "com/Unknwn.h"

// COINIT
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// CLSCTX
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// Each thread keeps its apartment model and an initialisation count. The first call answers S_OK,
// further calls with the same model S_FALSE, a call with the other model RPC_E_CHANGED_MODE (not counted).
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
// Undoes one successful initialisation of the calling thread; the last one leaves the apartment.
void CoUninitialize();

// Creates an object of a class from the in-process class table (the imaging factory).
// Needs no initialised apartment here.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Test view of the calling thread's apartment: 0 none, else COINIT_APARTMENTTHREADED + 1 or
// COINIT_MULTITHREADED + 1; count is the number of initialisations not yet undone.
void CoGetThreadApartmentState(DWORD* model, ULONG* count);

// Class objects registered by the process; CoCreateInstance asks them before the built-in table.
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
