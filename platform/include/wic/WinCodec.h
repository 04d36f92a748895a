// The imaging component's interfaces used by a bitmap decoder, their identifiers and result codes.
#pragma once

#include "com/ObjIdl.h"
#include "com/PropIdl.h"

// Interfaces named in signatures but not used here.
struct IWICPalette;
struct IWICColorContext;
struct IWICBitmapEncoder;
struct IWICFormatConverter;
struct IWICBitmapScaler;
struct IWICBitmapClipper;
struct IWICBitmapFlipRotator;
struct IWICStream;
struct IWICColorTransform;
struct IWICBitmap;
struct IWICFastMetadataEncoder;
struct IWICMetadataQueryWriter;
struct IEnumUnknown;
struct IEnumString;
struct HBITMAP__;
struct HPALETTE__;
struct HICON__;
using HBITMAP = HBITMAP__*;
using HPALETTE = HPALETTE__*;
using HICON = HICON__*;

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = GUID const&;
using WICColor = UINT;

// Holds an origin and an extent, not two corners like a Win32 RECT: columns 10 to 29 are X = 10,
// Width = 20. The fields are signed while image sizes are UINT, so a negative value has to be
// ruled out before it is compared with a size.
struct WICRect
{
    INT X;
    INT Y;
    INT Width;
    INT Height;
};

enum WICDecodeOptions : DWORD
{
    WICDecodeMetadataCacheOnDemand = 0x0,
    WICDecodeMetadataCacheOnLoad = 0x1,
};

// Bit flags. Combining enumerators with | yields an integer, not this enum, which is why
// QueryCapability reports through a DWORD: CanDecodeAllImages with CanEnumerateMetadata is 0x2 |
// 0x8 = 0xA.
enum WICBitmapDecoderCapabilities : DWORD
{
    WICBitmapDecoderCapabilitySameEncoder = 0x1,
    WICBitmapDecoderCapabilityCanDecodeAllImages = 0x2,
    WICBitmapDecoderCapabilityCanDecodeSomeImages = 0x4,
    WICBitmapDecoderCapabilityCanEnumerateMetadata = 0x8,
    WICBitmapDecoderCapabilityCanDecodeThumbnail = 0x10,
};

enum WICComponentType : DWORD
{
    WICDecoder = 0x1,
    WICEncoder = 0x2,
    WICPixelFormatConverter = 0x4,
    WICMetadataReader = 0x8,
    WICMetadataWriter = 0x10,
    WICPixelFormat = 0x20,
};

// The unsigned underlying type is needed for the last value: 0x80000000 does not fit a signed
// 32-bit integer. GetSigningStatus hands these bits out as a plain DWORD.
enum WICComponentSigning : DWORD
{
    WICComponentSigned = 0x1,
    WICComponentUnsigned = 0x2,
    WICComponentSafe = 0x4,
    WICComponentDisabled = 0x80000000,
};

// Consecutive choices, not flags: CacheOnLoad is 2 in its own right, so compare with == and do not
// test bits.
enum WICBitmapCreateCacheOption : DWORD
{
    WICBitmapNoCache = 0,
    WICBitmapCacheOnDemand = 1,
    WICBitmapCacheOnLoad = 2,
};

enum WICBitmapAlphaChannelOption : DWORD
{
    WICBitmapUseAlpha = 0,
    WICBitmapUsePremultipliedAlpha = 1,
    WICBitmapIgnoreAlpha = 2,
};

// One signature to look for in a stream. Length sizes both Pattern and Mask; a stream byte is
// ANDed with its mask byte before it is compared with the pattern byte. Position 4 with Length 4
// covers bytes 4 to 7, and EndOfStream makes the position count from the end instead. Copying the
// struct copies only the two addresses, so the byte arrays must outlive every copy.
struct WICBitmapPattern
{
    ULARGE_INTEGER Position;
    ULONG Length;
    BYTE* Pattern;
    BYTE* Mask;
    BOOL EndOfStream;
};

// Result codes, with the values Windows gives them.
constexpr HRESULT WINCODEC_ERR_GENERIC_ERROR = E_FAIL;
// This and the other names defined through an E_ constant are aliases with equal values. A switch
// that lists both WINCODEC_ERR_INVALIDPARAMETER and E_INVALIDARG as cases does not compile.
constexpr HRESULT WINCODEC_ERR_INVALIDPARAMETER = E_INVALIDARG;
constexpr HRESULT WINCODEC_ERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT WINCODEC_ERR_NOTIMPLEMENTED = E_NOTIMPL;
constexpr HRESULT WINCODEC_ERR_ABORTED = E_ABORT;
constexpr HRESULT WINCODEC_ERR_ACCESSDENIED = E_ACCESSDENIED;
// The literal is above the range of a signed 32-bit HRESULT, hence the u suffix and the cast. The
// top bit makes the result negative (this one is -2003292412), which is what FAILED tests. The
// same holds for each code below that is written as a number.
constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = static_cast<HRESULT>(0x88982F05u);
constexpr HRESULT WINCODEC_ERR_UNKNOWNIMAGEFORMAT = static_cast<HRESULT>(0x88982F07u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDVERSION = static_cast<HRESULT>(0x88982F0Bu);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);
constexpr HRESULT WINCODEC_ERR_ALREADYLOCKED = static_cast<HRESULT>(0x88982F0Du);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = static_cast<HRESULT>(0x88982F40u);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTSUPPORTED = static_cast<HRESULT>(0x88982F41u);
constexpr HRESULT WINCODEC_ERR_PROPERTYSIZE = static_cast<HRESULT>(0x88982F42u);
constexpr HRESULT WINCODEC_ERR_CODECPRESENT = static_cast<HRESULT>(0x88982F43u);
constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = static_cast<HRESULT>(0x88982F44u);
constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = static_cast<HRESULT>(0x88982F45u);
constexpr HRESULT WINCODEC_ERR_CODECTOOMANYSCANLINES = static_cast<HRESULT>(0x88982F46u);
constexpr HRESULT WINCODEC_ERR_INTERNALERROR = static_cast<HRESULT>(0x88982F48u);
constexpr HRESULT WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS = static_cast<HRESULT>(0x88982F49u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_IMAGESIZEOUTOFRANGE = static_cast<HRESULT>(0x88982F51u);
constexpr HRESULT WINCODEC_ERR_TOOMUCHMETADATA = static_cast<HRESULT>(0x88982F52u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_BADHEADER = static_cast<HRESULT>(0x88982F61u);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = static_cast<HRESULT>(0x88982F62u);
constexpr HRESULT WINCODEC_ERR_BADMETADATAHEADER = static_cast<HRESULT>(0x88982F63u);
constexpr HRESULT WINCODEC_ERR_BADSTREAMDATA = static_cast<HRESULT>(0x88982F70u);
constexpr HRESULT WINCODEC_ERR_STREAMWRITE = static_cast<HRESULT>(0x88982F71u);
constexpr HRESULT WINCODEC_ERR_STREAMREAD = static_cast<HRESULT>(0x88982F72u);
constexpr HRESULT WINCODEC_ERR_STREAMNOTAVAILABLE = static_cast<HRESULT>(0x88982F73u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = static_cast<HRESULT>(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = static_cast<HRESULT>(0x88982F81u);
constexpr HRESULT WINCODEC_ERR_INVALIDREGISTRATION = static_cast<HRESULT>(0x88982F8Au);
constexpr HRESULT WINCODEC_ERR_COMPONENTINITIALIZEFAILURE = static_cast<HRESULT>(0x88982F8Bu);
constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = static_cast<HRESULT>(0x88982F8Cu);
constexpr HRESULT WINCODEC_ERR_DUPLICATEMETADATAPRESENT = static_cast<HRESULT>(0x88982F8Du);
constexpr HRESULT WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE = static_cast<HRESULT>(0x88982F8Eu);
constexpr HRESULT WINCODEC_ERR_UNEXPECTEDSIZE = static_cast<HRESULT>(0x88982F8Fu);
constexpr HRESULT WINCODEC_ERR_INVALIDQUERYREQUEST = static_cast<HRESULT>(0x88982F90u);

// Interface identifiers.
constexpr IID IID_IWICBitmapSource = {0x00000120, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
// Differs from IID_IWICBitmapSource only in the first field, 0x40 against 0x120, so an identifier
// comparison has to cover all 16 bytes; the shared tail tells nothing.
constexpr IID IID_IWICPalette = {0x00000040, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
constexpr IID IID_IWICBitmapFrameDecode = {
    0x3B16811B, 0x6A43, 0x4EC9, {0xA8, 0x13, 0x3D, 0x93, 0x0C, 0x13, 0xB9, 0x40}};
constexpr IID IID_IWICBitmapDecoder = {0x9EDDE9E7, 0x8DEE, 0x47EA, {0x99, 0xDF, 0xE6, 0xFA, 0xF2, 0xED, 0x44, 0xBF}};
constexpr IID IID_IWICMetadataQueryReader = {
    0x30989668, 0xE1C9, 0x4597, {0xB3, 0x95, 0x45, 0x8E, 0xED, 0x0B, 0x6D, 0x05}};
constexpr IID IID_IWICComponentInfo = {0x23BC3F0A, 0x698B, 0x4357, {0x88, 0x6B, 0xF2, 0x4D, 0x50, 0x67, 0x13, 0x34}};
constexpr IID IID_IWICBitmapCodecInfo = {0xE87A44C4, 0xB76E, 0x4C47, {0x8B, 0x09, 0x29, 0x8E, 0xB1, 0x2A, 0x27, 0x14}};
constexpr IID IID_IWICBitmapDecoderInfo = {
    0xD8CD007F, 0xD08F, 0x4191, {0x9B, 0xFC, 0x23, 0x6E, 0xA7, 0xF0, 0xE4, 0xB5}};
constexpr IID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};

// Class identifiers of the imaging factory.
constexpr CLSID CLSID_WICImagingFactory = {
    0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
// The same value under a second name: a comparison with either constant matches both.
// CLSID_WICImagingFactory2 is a different identifier and has to be compared separately.
constexpr CLSID CLSID_WICImagingFactory1 = CLSID_WICImagingFactory;
constexpr CLSID CLSID_WICImagingFactory2 = {
    0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};

// Container formats.
constexpr GUID GUID_ContainerFormatBmp = {0x0AF1D87E, 0xFCFE, 0x4188, {0xBD, 0xEB, 0xA7, 0x90, 0x64, 0x71, 0xCB, 0xE3}};
constexpr GUID GUID_ContainerFormatPng = {0x1B7CFAF4, 0x713F, 0x473C, {0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
constexpr GUID GUID_ContainerFormatJpeg = {
    0x19E4A5AA, 0x5662, 0x4FC5, {0xA0, 0xC0, 0x17, 0x58, 0x02, 0x8E, 0x10, 0x57}};

// Pixel formats: one family that differs in the last byte.
constexpr GUID VqWICPixelFormat(BYTE last)
{
    // Fifteen bytes are fixed and the argument becomes the sixteenth, Data4[7]:
    // VqWICPixelFormat(0x0F) ends in C9, 0F. Being constexpr, it lets the format constants below
    // be built at compile time, with no dependence on initialization order.
    return {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, last}};
}
// Only the last byte is zero here, so this is not the null GUID and a test against GUID_NULL does
// not catch it.
constexpr WICPixelFormatGUID GUID_WICPixelFormatDontCare = VqWICPixelFormat(0x00);
constexpr WICPixelFormatGUID GUID_WICPixelFormat8bppGray = VqWICPixelFormat(0x08);
constexpr WICPixelFormatGUID GUID_WICPixelFormat16bppBGR555 = VqWICPixelFormat(0x09);
constexpr WICPixelFormatGUID GUID_WICPixelFormat16bppBGR565 = VqWICPixelFormat(0x0A);
// The letters give the byte order in memory: blue comes first here, red first in 24bppRGB. Mixing
// the two up swaps red and blue without any error.
constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppBGR = VqWICPixelFormat(0x0C);
constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppRGB = VqWICPixelFormat(0x0D);
// Also four bytes per pixel, but the fourth carries no alpha. Treating it as BGRA can make the
// picture transparent, depending on what that byte happens to hold.
constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGR = VqWICPixelFormat(0x0E);
constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGRA = VqWICPixelFormat(0x0F);
// Colour channels are already multiplied by alpha: a red of 200 at alpha 128 is stored as 200 *
// 128 / 255, about 100. Handing such pixels on as plain BGRA darkens translucent areas.
constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppPBGRA = VqWICPixelFormat(0x10);

// Interfaces, methods in the Windows vtable order.
struct IWICBitmapSource : public IUnknown
{
    virtual HRESULT GetSize(UINT* puiWidth, UINT* puiHeight) = 0;
    virtual HRESULT GetPixelFormat(WICPixelFormatGUID* pPixelFormat) = 0;
    virtual HRESULT GetResolution(double* pDpiX, double* pDpiY) = 0;
    // Takes a palette object that the caller has already created and fills it. The single pointer
    // shows that no new object is returned.
    virtual HRESULT CopyPalette(IWICPalette* pIPalette) = 0;
    // A null prc means the whole image. cbStride is the distance in bytes between row starts, and
    // the last row needs only its pixels: 10 pixels of 24bpp are 30 bytes, so 4 rows at stride 32
    // need 32 * 3 + 30 = 126 bytes. Do this multiplication in 64 bits, since a large image can
    // overflow a UINT and make a short buffer look sufficient.
    virtual HRESULT CopyPixels(WICRect const* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) = 0;

protected:
    // Protected, so nobody can delete an object through the interface; its lifetime ends through
    // Release. It is deliberately not virtual: a virtual destructor would occupy vtable entries
    // and break the binary layout. The other interfaces here follow the same pattern.
    ~IWICBitmapSource() = default;
};

struct IWICMetadataQueryReader : public IUnknown
{
    virtual HRESULT GetContainerFormat(GUID* pguidContainerFormat) = 0;
    virtual HRESULT GetLocation(UINT cchMaxLength, WCHAR* wzNamespace, UINT* pcchActualLength) = 0;
    // The caller owns the PROPVARIANT: it is initialized before the call and cleared afterwards,
    // because the value may hold allocated memory.
    virtual HRESULT GetMetadataByName(LPCWSTR wzName, PROPVARIANT* pvarValue) = 0;
    virtual HRESULT GetEnumerator(IEnumString** ppIEnumString) = 0;

protected:
    ~IWICMetadataQueryReader() = default;
};

// A frame is itself a bitmap source, so it can be passed wherever an IWICBitmapSource is accepted,
// such as CreateBitmapFromSource. Its own methods take vtable slots 8 to 10, after three of
// IUnknown and five of the base; adding a method to the base would shift them.
struct IWICBitmapFrameDecode : public IWICBitmapSource
{
    virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader) = 0;
    // ppIColorContexts is an array of cCount contexts that the caller created beforehand, not an
    // address for one new object. Calling with a count of 0 and a null array asks for the number
    // available through pcActualCount.
    virtual HRESULT GetColorContexts(UINT cCount, IWICColorContext** ppIColorContexts, UINT* pcActualCount) = 0;
    virtual HRESULT GetThumbnail(IWICBitmapSource** ppIThumbnail) = 0;

protected:
    ~IWICBitmapFrameDecode() = default;
};

// Declared ahead because the two interfaces refer to each other: the decoder hands out its info in
// GetDecoderInfo, and the info creates decoders in CreateInstance.
struct IWICBitmapDecoderInfo;

// Initialize binds the decoder to a stream; the frame count and the frames are asked for after
// that. Metadata, colour contexts and thumbnails exist here for the container and again on each
// frame, so the two levels must not be confused.
struct IWICBitmapDecoder : public IUnknown
{
    // Works on a stream that Initialize may be given next. The seek position belongs to the
    // stream, so any bytes read while probing move it for whoever uses the stream afterwards.
    virtual HRESULT QueryCapability(IStream* pIStream, DWORD* pdwCapability) = 0;
    virtual HRESULT Initialize(IStream* pIStream, WICDecodeOptions cacheOptions) = 0;
    virtual HRESULT GetContainerFormat(GUID* pguidContainerFormat) = 0;
    virtual HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** ppIDecoderInfo) = 0;
    virtual HRESULT CopyPalette(IWICPalette* pIPalette) = 0;
    virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader) = 0;
    virtual HRESULT GetPreview(IWICBitmapSource** ppIBitmapSource) = 0;
    virtual HRESULT GetColorContexts(UINT cCount, IWICColorContext** ppIColorContexts, UINT* pcActualCount) = 0;
    virtual HRESULT GetThumbnail(IWICBitmapSource** ppIThumbnail) = 0;
    virtual HRESULT GetFrameCount(UINT* pCount) = 0;
    // index counts from 0, so the last valid one is GetFrameCount's result minus 1. The frame
    // comes back with a reference that the caller must Release.
    virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** ppIBitmapFrame) = 0;

protected:
    ~IWICBitmapDecoder() = default;
};

struct IWICComponentInfo : public IUnknown
{
    virtual HRESULT GetComponentType(WICComponentType* pType) = 0;
    virtual HRESULT GetCLSID(CLSID* pclsid) = 0;
    virtual HRESULT GetSigningStatus(DWORD* pStatus) = 0;
    // Sizes are in characters, not bytes. A first call with 0 and a null buffer obtains the needed
    // length in pcchActual, and a second one fetches the text. The other text getters of this
    // interface and of IWICBitmapCodecInfo have the same parameter shape.
    virtual HRESULT GetAuthor(UINT cchAuthor, WCHAR* wzAuthor, UINT* pcchActual) = 0;
    virtual HRESULT GetVendorGUID(GUID* pguidVendor) = 0;
    virtual HRESULT GetVersion(UINT cchVersion, WCHAR* wzVersion, UINT* pcchActual) = 0;
    virtual HRESULT GetSpecVersion(UINT cchSpecVersion, WCHAR* wzSpecVersion, UINT* pcchActual) = 0;
    virtual HRESULT GetFriendlyName(UINT cchFriendlyName, WCHAR* wzFriendlyName, UINT* pcchActual) = 0;

protected:
    ~IWICComponentInfo() = default;
};

struct IWICBitmapCodecInfo : public IWICComponentInfo
{
    virtual HRESULT GetContainerFormat(GUID* pguidContainerFormat) = 0;
    // cFormats counts GUIDs, not bytes: room for 3 formats is passed as 3, although the array
    // takes 48 bytes.
    virtual HRESULT GetPixelFormats(UINT cFormats, GUID* pguidPixelFormats, UINT* pcActual) = 0;
    virtual HRESULT GetColorManagementVersion(UINT cchColorManagementVersion, WCHAR* wzColorManagementVersion,
                                              UINT* pcchActual) = 0;
    virtual HRESULT GetDeviceManufacturer(UINT cchDeviceManufacturer, WCHAR* wzDeviceManufacturer,
                                          UINT* pcchActual) = 0;
    virtual HRESULT GetDeviceModels(UINT cchDeviceModels, WCHAR* wzDeviceModels, UINT* pcchActual) = 0;
    virtual HRESULT GetMimeTypes(UINT cchMimeTypes, WCHAR* wzMimeTypes, UINT* pcchActual) = 0;
    virtual HRESULT GetFileExtensions(UINT cchFileExtensions, WCHAR* wzFileExtensions, UINT* pcchActual) = 0;
    virtual HRESULT DoesSupportAnimation(BOOL* pfSupportAnimation) = 0;
    virtual HRESULT DoesSupportChromakey(BOOL* pfSupportChromakey) = 0;
    virtual HRESULT DoesSupportLossless(BOOL* pfSupportLossless) = 0;
    virtual HRESULT DoesSupportMultiframe(BOOL* pfSupportMultiframe) = 0;
    virtual HRESULT MatchesMimeType(LPCWSTR wzMimeType, BOOL* pfMatches) = 0;

protected:
    ~IWICBitmapCodecInfo() = default;
};

// The end of a three-level chain: component info has slots 3 to 10, codec info 11 to 22, and the
// methods here 23 to 25. An implementation's QueryInterface should answer to both base identifiers
// as well as its own.
struct IWICBitmapDecoderInfo : public IWICBitmapCodecInfo
{
    // Unlike GetPixelFormats, the size is in bytes. The block holds the WICBitmapPattern entries
    // and also the pattern and mask bytes they point to, so the entry count times the struct size
    // is too small; use pcbPatternsActual to size it.
    virtual HRESULT GetPatterns(UINT cbSizePatterns, WICBitmapPattern* pPatterns, UINT* pcPatterns,
                                UINT* pcbPatternsActual) = 0;
    virtual HRESULT MatchesPattern(IStream* pIStream, BOOL* pfMatches) = 0;
    // The new decoder has no stream yet and needs Initialize before its frames can be read.
    virtual HRESULT CreateInstance(IWICBitmapDecoder** ppIBitmapDecoder) = 0;

protected:
    ~IWICBitmapDecoderInfo() = default;
};

struct IWICImagingFactory : public IUnknown
{
    // The three CreateDecoderFrom methods take a source and a cache option, so the decoder they
    // return is already initialized. CreateDecoder takes neither, and its caller must call
    // Initialize. A null pguidVendor states no vendor preference.
    virtual HRESULT CreateDecoderFromFilename(LPCWSTR wzFilename, GUID const* pguidVendor, DWORD dwDesiredAccess,
                                              WICDecodeOptions metadataOptions, IWICBitmapDecoder** ppIDecoder) = 0;
    virtual HRESULT CreateDecoderFromStream(IStream* pIStream, GUID const* pguidVendor,
                                            WICDecodeOptions metadataOptions, IWICBitmapDecoder** ppIDecoder) = 0;
    virtual HRESULT CreateDecoderFromFileHandle(ULONG_PTR hFile, GUID const* pguidVendor,
                                                WICDecodeOptions metadataOptions, IWICBitmapDecoder** ppIDecoder) = 0;
    // Returns only the base interface. To reach patterns or CreateInstance for a decoder's class
    // id, query the result for IID_IWICBitmapDecoderInfo.
    virtual HRESULT CreateComponentInfo(REFCLSID clsidComponent, IWICComponentInfo** ppIInfo) = 0;
    virtual HRESULT CreateDecoder(REFGUID guidContainerFormat, GUID const* pguidVendor,
                                  IWICBitmapDecoder** ppIDecoder) = 0;
    virtual HRESULT CreateEncoder(REFGUID guidContainerFormat, GUID const* pguidVendor,
                                  IWICBitmapEncoder** ppIEncoder) = 0;
    virtual HRESULT CreatePalette(IWICPalette** ppIPalette) = 0;
    virtual HRESULT CreateFormatConverter(IWICFormatConverter** ppIFormatConverter) = 0;
    virtual HRESULT CreateBitmapScaler(IWICBitmapScaler** ppIBitmapScaler) = 0;
    virtual HRESULT CreateBitmapClipper(IWICBitmapClipper** ppIBitmapClipper) = 0;
    virtual HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** ppIBitmapFlipRotator) = 0;
    virtual HRESULT CreateStream(IWICStream** ppIWICStream) = 0;
    virtual HRESULT CreateColorContext(IWICColorContext** ppIWICColorContext) = 0;
    virtual HRESULT CreateColorTransformer(IWICColorTransform** ppIWICColorTransform) = 0;
    virtual HRESULT CreateBitmap(UINT uiWidth, UINT uiHeight, REFWICPixelFormatGUID pixelFormat,
                                 WICBitmapCreateCacheOption option, IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT CreateBitmapFromSource(IWICBitmapSource* pIBitmapSource, WICBitmapCreateCacheOption option,
                                           IWICBitmap** ppIBitmap) = 0;
    // Here the rectangle is four unsigned values instead of a WICRect, so a negative coordinate
    // converted to UINT turns into a huge one: -1 becomes 4294967295.
    virtual HRESULT CreateBitmapFromSourceRect(IWICBitmapSource* pIBitmapSource, UINT x, UINT y, UINT width,
                                               UINT height, IWICBitmap** ppIBitmap) = 0;
    // pbBuffer is input here, though it is not const. Stride and buffer size follow the same
    // arithmetic as in CopyPixels.
    virtual HRESULT CreateBitmapFromMemory(UINT uiWidth, UINT uiHeight, REFWICPixelFormatGUID pixelFormat,
                                           UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer,
                                           IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT CreateBitmapFromHBITMAP(HBITMAP hBitmap, HPALETTE hPalette, WICBitmapAlphaChannelOption options,
                                            IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT CreateBitmapFromHICON(HICON hIcon, IWICBitmap** ppIBitmap) = 0;
    // componentTypes is a DWORD so that WICComponentType flags can be combined: decoders and
    // encoders together are 0x1 | 0x2 = 0x3.
    virtual HRESULT CreateComponentEnumerator(DWORD componentTypes, DWORD options, IEnumUnknown** ppIEnumUnknown) = 0;
    virtual HRESULT CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder* pIDecoder,
                                                         IWICFastMetadataEncoder** ppIFastEncoder) = 0;
    virtual HRESULT CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode* pIFrameDecoder,
                                                             IWICFastMetadataEncoder** ppIFastEncoder) = 0;
    virtual HRESULT CreateQueryWriter(REFGUID guidMetadataFormat, GUID const* pguidVendor,
                                      IWICMetadataQueryWriter** ppIQueryWriter) = 0;
    virtual HRESULT CreateQueryWriterFromReader(IWICMetadataQueryReader* pIQueryReader, GUID const* pguidVendor,
                                                IWICMetadataQueryWriter** ppIQueryWriter) = 0;

protected:
    ~IWICImagingFactory() = default;
};

// A decoder registration as the system's codec registry holds it. The stand-in is seeded with the
// HEIC decoder that the installer registers; tests may add or replace entries (by class id).
struct WICDecoderRegistration
{
    CLSID Clsid;
    GUID ContainerFormat;
    GUID Vendor;
    // This and the other texts are bare pointers, so copying a registration copies addresses, not
    // characters. String literals fit; the c_str() of a temporary dangles.
    wchar_t const* FriendlyName;
    wchar_t const* Author;
    wchar_t const* Version;
    wchar_t const* MimeTypes;      // comma separated
    wchar_t const* FileExtensions; // comma separated, with dots
    // Points to the first of PixelFormatCount GUIDs. The array carries no end marker, so the count
    // must match it exactly.
    WICPixelFormatGUID const* PixelFormats;
    UINT PixelFormatCount;
};
// The registration's texts and arrays must outlive it.
void WICRegisterDecoder(WICDecoderRegistration const& reg);
