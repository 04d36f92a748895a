#!/usr/bin/env python3
"""Converts a HEIC file to JPEG through the module's wide export, from Python.

Run, in the project's folder: python3 examples/convert.py /path/to/Velquin102.so IN.heic [OUT.jpg]
"""
import ctypes
import sys

if len(sys.argv) not in (3, 4):
    sys.exit("usage: convert.py MODULE IN.heic [OUT.jpg]")
# A path with a slash: a bare name would be looked for in the system's library folders.
module = ctypes.CDLL(sys.argv[1])
# HRESULT HeicToJPEGW(HWND, HINSTANCE, LPWSTR, int): wchar_t is 32 bits on Linux, as ctypes' c_wchar is.
heic_to_jpeg = module.HeicToJPEGW
heic_to_jpeg.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_int]
heic_to_jpeg.restype = ctypes.c_int32
# SOURCE [DESTINATION [QUALITY [OVERWRITE]]], each path between double quotes so that its blanks stay in it, a double
# quote inside written \" (a path that ends with a backslash cannot be passed so).
line = " ".join('"%s"' % path.replace('"', '\\"') for path in sys.argv[2:])
result = heic_to_jpeg(None, None, ctypes.create_unicode_buffer(line), 1)
if result != 0:
    # 0x80004005 (E_FAIL): the module says no more; its log says why when it kept one.
    sys.exit("convert.py: HeicToJPEGW answered 0x%08x" % (result & 0xFFFFFFFF))
