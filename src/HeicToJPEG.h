// The HEIC to JPEG conversion exports, in the shape of command-line entry points.
#pragma once

#include "win32/WinTypes.h"

// Command line: source [destination [quality [overwrite]]]. S_OK when the JPEG stands at the destination.
extern "C" __attribute__((visibility("default"))) HRESULT HeicToJPEG(HWND window, HINSTANCE instance, LPSTR commandLine,
                                                                     int showCommand);
extern "C" __attribute__((visibility("default"))) HRESULT HeicToJPEGW(HWND window, HINSTANCE instance,
                                                                      LPWSTR commandLine, int showCommand);
