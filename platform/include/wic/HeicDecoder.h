// The module's imaging decoder of HEIC files: the class id its DllGetClassObject serves, and the container format the
// decoder reports.
#pragma once

#include "com/Unknwn.h"

// {86E29874-F020-44C8-9E45-D360CC872BBC}
constexpr CLSID CLSID_HEICBitmapDecoder = {
    0x86E29874, 0xF020, 0x44C8, {0x9E, 0x45, 0xD3, 0x60, 0xCC, 0x87, 0x2B, 0xBC}};
// {502A9AC6-64F9-43CB-8244-BA766B0C1B0B}
constexpr GUID GUID_HEICContainerFormat = {
    0x502A9AC6, 0x64F9, 0x43CB, {0x82, 0x44, 0xBA, 0x76, 0x6B, 0x0C, 0x1B, 0x0B}};
