// Model of one HEIC still-image file: its box tree and the primary image, thumbnail and Exif items.
#pragma once

#include "YGfx/YHeicRoom.h"
#include "YGfx/YImageTools.h"
#include "YThreadTools/YThreadTools.h"
#include "win32/ForkSafety.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class YBuffer;
class YExif;
class YImage;
class YQT;
class YQT_Atom;
class YQT_Atom_ItemInfo_iinf;
class YQT_Atom_ItemLocation_iloc;
class YQT_Atom_ItemProperties_iprp;
class YQT_Atom_ItemTypeReferences;
class YBoostMultiExecutor;
class YHeicItems;
class YHeicSource;
class YHeicItemDecoder;
class YHeicJPEGExport;

class YHeic
{
public:
    // What an item is, from its infe item type; computed once when the file is read.
    enum class IEItemKind : std::uint8_t
    {
        None,  // no infe entry
        Other, // a type the model does not decode
        HEVC,  // "hvc1"
        JPEG,  // "jpeg"
        Grid,  // "grid"
        Exif   // "Exif"
    };

    // Payload of a "grid" item.
    struct IImageGrid
    {
        std::uint8_t m_Version = 0;
        std::uint8_t m_Flags = 0;
        // rows_minus_one and columns_minus_one plus one: 1 to 256.
        std::uint16_t m_Rows = 0;
        std::uint16_t m_Columns = 0;
        std::uint32_t m_OutputWidth = 0;
        std::uint32_t m_OutputHeight = 0;

        void Read(YBuffer& buffer);
        void Write(YBuffer& buffer) const;
    };

    // One image item.
    struct IImageInfo
    {
        std::string m_Format;
        std::string m_Codec;
        std::uint32_t m_Width = 0;
        std::uint32_t m_Height = 0;
        std::uint32_t m_Rotation = 0;
        std::uint8_t m_BitCount = 0;
        std::uint32_t m_ItemID = 0;
        std::vector<std::uint32_t> m_ComponentIDs;
        std::unique_ptr<IImageGrid> m_pGrid;
        // Clean aperture ("clap"): the part of the decoded picture that is shown.
        bool m_HasCrop = false;
        std::uint32_t m_CropLeft = 0;
        std::uint32_t m_CropTop = 0;
        std::uint32_t m_CropWidth = 0;
        std::uint32_t m_CropHeight = 0;
        // The kinds of m_Format and m_Codec.
        IEItemKind m_Kind = IEItemKind::None;
        IEItemKind m_CodecKind = IEItemKind::None;
        // A JPEG item's own EXIF orientation (0: none), which its decode applies; with a quarter turn the picture
        // it gives has width and height exchanged.
        std::uint16_t m_OwnOrientation = 0;
        bool m_OwnQuarterTurn = false;
    };

    struct IExifInfo
    {
        std::uint32_t m_ItemID = 0;
    };

    // budgetBytes: what the model's decodes may hold at one time.
    explicit YHeic(unsigned long long budgetBytes = DefaultBudgetBytes());
    virtual ~YHeic();
    YHeic(YHeic const&) = delete;
    YHeic& operator=(YHeic const&) = delete;

    // 1 when the buffer holds a HEIC file at its position, 0 when not, -1 after a caught exception.
    static int IsHeic(YBuffer& buffer);

    // 1 success, -1 not HEIC, -2 a required box missing, -3 a caught exception.
    int Read(YBuffer& source, bool copy);
    // The model owns the buffer whatever the answer.
    int ReadOwn(std::unique_ptr<YBuffer> source);
    int ReadHEICInfo(YQT const& qt);

    bool PopulateImageInfo(YQT_Atom_ItemTypeReferences const* reference, IImageInfo& info);
    bool PopulateImageInfo(std::uint32_t itemID, std::vector<std::uint32_t> const& componentIDs, IImageInfo& info);
    bool PopulateExifInfo(YQT_Atom_ItemTypeReferences const* reference, IExifInfo& info);

    // The item's NAL units as an Annex-B stream, appended to the output.
    void GetHEVCItemData(std::uint32_t itemID, YBuffer& output, unsigned lengthSize = 4) const;

    static unsigned long long DefaultBudgetBytes();

    bool HasThumb() const;
    bool HasExif() const;
    bool DecodeImageItem(IImageInfo const& info, std::uint32_t itemID, YImage& image) const;
    void DecodeImageItemRef(IImageInfo const& info, std::uint32_t itemID, YImage& image, bool& result) const;

    bool GetExif(YBuffer& output) const;
    bool GetExif(YExif& exif) const;
    bool GetImageInfo(IImageInfo const& info, bool withExif, bool rotate, YImageTools::IImageInfo& out) const;
    bool GetImageInfo(bool withExif, bool rotate, YImageTools::IImageInfo& out) const;
    bool GetThumbInfo(bool withExif, bool rotate, YImageTools::IImageInfo& out) const;
    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
    std::uint32_t GetThumbWidth() const;
    std::uint32_t GetThumbHeight() const;

    // Bytes of decoded pixels a model's decodes may still take; shared by the decodes running at once. In a child made
    // by fork, one that its parent's threads were inside at the fork is theirs: it has nothing left, takes nothing and
    // is given nothing back (platform::ThreadsInside).
    class IByteBudget
    {
    public:
        explicit IByteBudget(unsigned long long limit) : m_Left(limit) {}
        // Takes the bytes when they are left; false (nothing taken) when not.
        bool Take(unsigned long long bytes);
        void Give(unsigned long long bytes);
        unsigned long long Left();

    private:
        platform::ThreadsInside m_Inside;
        std::mutex m_Mutex;
        unsigned long long m_Left;
    };
    // Bytes taken from a budget and given back when the charge ends: a picture's bytes stay charged while whoever
    // holds the picture holds its charge. Without a budget it takes anything and holds nothing.
    class ICharge
    {
    public:
        ICharge() = default;
        explicit ICharge(IByteBudget* budget);
        // Keeps the budget alive as long as the charge.
        explicit ICharge(std::shared_ptr<IByteBudget> budget);
        ~ICharge();
        ICharge(ICharge&& other) noexcept;
        ICharge& operator=(ICharge&& other) noexcept;
        ICharge(ICharge const&) = delete;
        ICharge& operator=(ICharge const&) = delete;

        // Adds the bytes to the charge when the budget has them; false (nothing taken) when not.
        bool Take(unsigned long long bytes);
        // Gives back what it holds beyond the bytes.
        void KeepOnly(unsigned long long bytes);
        void Release();
        unsigned long long Bytes() const { return m_Bytes; }
        // Keeps the room the picture holds under a limit as long as the charge.
        void Hold(YHeicRoom::IHold room) { m_Room = std::move(room); }

    private:
        std::shared_ptr<IByteBudget> m_pOwner;
        IByteBudget* m_pBudget = nullptr;
        unsigned long long m_Bytes = 0;
        YHeicRoom::IHold m_Room;
    };

    // Whether GetImage takes the primary image on: a kind it decodes, whose coded size (a JPEG's header, an HEVC
    // item's parameter sets) agrees with its declaration, within what the model's budget has left. Nothing is
    // decoded; a refusal writes the line GetImage would.
    bool CanDecodeImage(bool rotate) const;
    // The same question for the thumbnail; false without one, and no line for a kind the model does not decode.
    bool CanDecodeThumb(bool rotate) const;
    // held: receives the charge of the decoded picture's bytes, which stay counted against the model's budget until
    // it ends (given back at return when null).
    bool GetImage(YImage& image, bool rotate, bool multithread, ICharge* held = nullptr) const;
    bool GetImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread) const;
    bool GetThumb(YImage& image, bool rotate, bool multithread, ICharge* held = nullptr) const;
    // What the model's budget has left now.
    unsigned long long BudgetLeft() const;
    // How long the model's decodes (its picture and its thumbnail: one request) may still wait for room, in all.
    YHeicRoom::IWait& RoomWait() const { return m_RoomWait; }

    bool GetImageGridMT(IImageInfo const& source, YImage& canvas) const;
    bool GetImageGrid(IImageInfo const& source, YImage& canvas) const;

    bool SaveToJPEG(YBuffer& output, unsigned int quality, bool multithread) const;

    IImageInfo const* GetPrimaryInfo() const;
    IImageInfo const* GetThumbnailInfo() const;
    IExifInfo const* GetExifInfo() const;
    YQT const* GetQT() const { return m_pQT.get(); }

    // What one decode may claim: at most this many pixels (0: the largest image), exactly the item's declared size
    // (or its clean aperture) when set, its decoder's work from a budget (none when null), and the bytes of its own
    // picture into a charge (none when null).
    struct IDecodeBounds
    {
        unsigned long long m_MaxPixels = 0;
        bool m_ExactSize = false;
        IByteBudget* m_pBudget = nullptr;
        ICharge* m_pPicture = nullptr;
    };

    // Waits until the canvas rows above endRow are final; false when they never will be.
    using IRowsReady = std::function<bool(unsigned long long endRow)>;
    // Work of the calling thread while grid tiles decode: it may read the rows that rowsReady gives it.
    using IWhileDecoding = std::function<void(IRowsReady const& rowsReady)>;

private:
    friend class YHeicJPEGExport;

    int ReadTree();
    bool GetExifData(YBuffer& output) const;
    bool GetImage(IImageInfo const& info, YImage& image, bool rotate, bool multithread,
                  IWhileDecoding const* whileDecoding, ICharge* held, bool thumbnail) const;
    YHeicItemDecoder Decoder() const;
    // The model's worker pool, made on first use; null when an address-space limit leaves room for no thread beside
    // the calling one, which then works alone.
    YBoostMultiExecutor* Pool() const;

    std::unique_ptr<YQT> m_pQT;
    std::unique_ptr<YHeicItems> m_pItems;
    std::unique_ptr<YBuffer> m_pOwnedSource;
    YBuffer* m_pSource = nullptr;
    mutable YThreadTools::ITLock m_Lock;
    // Under a limit, the pool's stacks, held until its threads have ended.
    mutable YHeicRoom::IHold m_PoolRoom;
    mutable std::unique_ptr<YBoostMultiExecutor> m_pExecutor;
    // What every decode of the model draws on.
    std::shared_ptr<IByteBudget> m_pBudget;
    mutable YHeicRoom::IWait m_RoomWait;
};
