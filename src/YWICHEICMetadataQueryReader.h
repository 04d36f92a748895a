// Photo metadata of a HEIC frame by imaging property name, from the image facts and the Exif item.
#pragma once

#include "ComObjectBase.h"
#include "YGfx/YExifDefs.h"
#include "YGfx/YImageTools.h"
#include "YThreadTools/YThreadTools.h"
#include "wic/WinCodec.h"

#include <map>
#include <string>

class YHeic;

class YWICHEICMetadataQueryReader : public ComObjectBase<IWICMetadataQueryReader>
{
public:
    // Copies the facts and the EXIF block; the model is not used afterwards.
    explicit YWICHEICMetadataQueryReader(YHeic& heic);
    ~YWICHEICMetadataQueryReader() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return ComObjectBase::AddRef(); }
    ULONG Release() override { return ComObjectBase::Release(); }

    HRESULT GetContainerFormat(GUID* pguidContainerFormat) override;
    HRESULT GetLocation(UINT cchMaxLength, WCHAR* wzNamespace, UINT* pcchActualLength) override;
    HRESULT GetMetadataByName(LPCWSTR wzName, PROPVARIANT* pvarValue) override;
    HRESULT GetEnumerator(IEnumString** ppIEnumString) override;

    // The property names answered from the Exif item, with their tags.
    static std::map<std::wstring, YExifDefs::IEExifTag> GetPropertyTable();

private:
    HRESULT GetMetadataByNamePvt(LPCWSTR wzName, PROPVARIANT* pvarValue);

    YImageTools::IImageInfo m_ImageInfo;
    // Reads through the EXIF block move its buffer's position: one lookup at a time.
    YThreadTools::ITLock m_Lock;
};
