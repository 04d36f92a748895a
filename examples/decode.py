#!/usr/bin/env python3
"""Decodes a HEIC file through the module's imaging decoder, from Python (ctypes), with no header at all.

Run, in the project's folder: python3 examples/decode.py /path/to/Velquin102.so IN.heic [FRAME.ppm [THUMB.ppm]]
"""
import ctypes
import sys
import uuid
from ctypes import POINTER, c_int32, c_uint16, c_uint32, c_uint64, c_void_p

HRESULT = c_int32
S_OK, S_FALSE, E_NOTIMPL = 0, 1, -0x7FFFBFFF  # 0x80004001
WINCODEC_ERR_CODECNOTHUMBNAIL = 0x88982F44 - (1 << 32)
VT_UI2, VT_LPWSTR = 18, 31


class GUID(ctypes.Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16), ("Data4", ctypes.c_ubyte * 8)]


def guid(text):
    """A GUID from its registry form: bytes_le is its layout in memory."""
    return GUID.from_buffer_copy(uuid.UUID(text).bytes_le)


CLSID_HEICBitmapDecoder = guid("86E29874-F020-44C8-9E45-D360CC872BBC")
IID_IClassFactory = guid("00000001-0000-0000-C000-000000000046")
IID_IWICBitmapDecoder = guid("9EDDE9E7-8DEE-47EA-99DF-E6FAF2ED44BF")
GUID_WICPixelFormat32bppBGRA = guid("6FDDC324-4E03-4BFE-B185-3D77768DC90F")


class PROPVARIANT(ctypes.Structure):
    """24 bytes: the type, three reserved words, then the value (a number, or a pointer to what the module made)."""
    _fields_ = [("vt", c_uint16), ("reserved", c_uint16 * 3), ("value", c_uint64), ("more", c_uint64)]


def ref(value):
    """The address of a ctypes value, as a pointer argument."""
    return c_void_p(ctypes.addressof(value))


def call(obj, index, *args):
    """Calls method `index` of a COM object: its first field points to a table of functions that take the object
    first, 0 QueryInterface, 1 AddRef, 2 Release, then the methods in the order the headers list them."""
    table = ctypes.cast(obj, POINTER(POINTER(c_void_p))).contents
    return ctypes.CFUNCTYPE(HRESULT, c_void_p, *[type(a) for a in args])(table[index])(obj, *args)


def check(what, hr):
    if hr < 0:
        sys.exit("decode.py: %s answered 0x%08x" % (what, hr & 0xFFFFFFFF))


class Stream(ctypes.Structure):
    """An IStream over bytes: the decoder reads it whole in Initialize, on the calling thread, and releases it when
    it is released itself. Read is all it needs; it never calls the methods answered E_NOTIMPL here."""
    _fields_ = [("table", POINTER(c_void_p * 14))]

    def __init__(self, data):
        position = [0]

        def read(this, buffer, size, done):
            chunk = data[position[0]:position[0] + size]
            ctypes.memmove(buffer, chunk, len(chunk))
            position[0] += len(chunk)
            if done:
                done[0] = len(chunk)
            return S_OK if len(chunk) == size else S_FALSE

        count = ctypes.CFUNCTYPE(c_uint32, c_void_p)(lambda this: 1)  # AddRef, Release: Python owns it
        other = ctypes.CFUNCTYPE(HRESULT, c_void_p)(lambda this: E_NOTIMPL)
        self.methods = [other, count, count, ctypes.CFUNCTYPE(HRESULT, c_void_p, c_void_p, c_uint32,
                                                               POINTER(c_uint32))(read)] + [other] * 10
        self.functions = (c_void_p * 14)(*[ctypes.cast(m, c_void_p) for m in self.methods])
        super().__init__(ctypes.pointer(self.functions))


def save(source, what, path):
    """Copies the source's pixels (24bppBGR or 32bppBGRA, rows top-down) and writes them as a PPM file (RGB)."""
    width, height, pixel_format = c_uint32(), c_uint32(), GUID()
    check(what + " GetSize", call(source, 3, ref(width), ref(height)))
    check(what + " GetPixelFormat", call(source, 4, ref(pixel_format)))
    alpha = bytes(pixel_format) == bytes(GUID_WICPixelFormat32bppBGRA)
    n = 4 if alpha else 3
    pixels = (ctypes.c_ubyte * (width.value * n * height.value))()
    # No rectangle: the whole picture.
    check(what + " CopyPixels", call(source, 7, c_void_p(), c_uint32(width.value * n), c_uint32(len(pixels)),
                                     ref(pixels)))
    print("%s: %u x %u, %s" % (what, width.value, height.value, "32bppBGRA" if alpha else "24bppBGR"))
    if path:
        data, rgb = bytes(pixels), bytearray(width.value * height.value * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::n], data[1::n], data[0::n]
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (width.value, height.value) + rgb)


def print_value(reader, name):
    """Prints a metadata value by its property name. A string comes from the C library's malloc: free frees it."""
    value = PROPVARIANT()  # zeroed, VT_EMPTY: GetMetadataByName clears what it is given
    hr = call(reader, 5, ctypes.c_wchar_p(name), ref(value))
    if hr < 0:
        print("%s: 0x%08x" % (name, hr & 0xFFFFFFFF))
    elif value.vt == VT_LPWSTR:
        print('%s = "%s"' % (name, ctypes.wstring_at(value.value)))
        libc.free(c_void_p(value.value))
    elif value.vt == VT_UI2:
        print("%s = %u" % (name, value.value & 0xFFFF))
    else:
        print("%s: type %u" % (name, value.vt))


if len(sys.argv) not in (3, 4, 5):
    sys.exit("usage: decode.py MODULE IN.heic [FRAME.ppm [THUMB.ppm]]")
libc = ctypes.CDLL(None)
libc.free.argtypes = [c_void_p]
module = ctypes.CDLL(sys.argv[1])  # a path with a slash; it stays loaded until the process ends
module.DllGetClassObject.argtypes = [c_void_p, c_void_p, c_void_p]
module.DllGetClassObject.restype = HRESULT
module.DllCanUnloadNow.restype = HRESULT
with open(sys.argv[2], "rb") as source_file:
    stream = Stream(source_file.read())

factory, decoder, frame, thumbnail, reader = (c_void_p() for _ in range(5))
check("DllGetClassObject", module.DllGetClassObject(ref(CLSID_HEICBitmapDecoder), ref(IID_IClassFactory),
                                                    ref(factory)))
check("CreateInstance", call(factory, 3, c_void_p(), ref(IID_IWICBitmapDecoder), ref(decoder)))
call(factory, 2)
check("Initialize", call(decoder, 4, ref(stream), c_uint32(0)))  # WICDecodeMetadataCacheOnDemand
check("GetFrame", call(decoder, 13, c_uint32(0), ref(frame)))
save(frame, "frame", sys.argv[3] if len(sys.argv) > 3 else None)
hr = call(frame, 10, ref(thumbnail))
if hr == WINCODEC_ERR_CODECNOTHUMBNAIL:
    print("thumbnail: none")
else:
    check("GetThumbnail", hr)
    save(thumbnail, "thumbnail", sys.argv[4] if len(sys.argv) > 4 else None)
    call(thumbnail, 2)
check("GetMetadataQueryReader", call(frame, 8, ref(reader)))
print_value(reader, "System.Image.Dimensions")
print_value(reader, "System.Photo.Orientation")
for obj in (reader, frame, decoder):  # the decoder releases the stream
    call(obj, 2)
print("DllCanUnloadNow: %s" % ("S_OK" if module.DllCanUnloadNow() == S_OK else "S_FALSE"))
