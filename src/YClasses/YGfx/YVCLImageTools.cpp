/*
 * Converts the text to wide characters, enlarges the canvas font by comparing average character
 * widths, then measures again to place the text in the middle.
 */
#include "YGfx/YVCLImageTools.h"

#include "YStringTools/YStringTools.h"

void YVCLImageTools::DrawTextCentered(Vcl::Graphics::TBitmap* bitmap, std::string const& text)
{
    using namespace Vcl::Graphics;
    if (text.empty() || bitmap == nullptr)
        return;
    UnicodeString const wide(YStringTools::StrToWStr_OSLocale(text));
    if (wide.IsEmpty())
        return;
    TCanvas* canvas = bitmap->GetCanvas();
    // A clear brush leaves the bitmap's pixels visible between the letters.
    canvas->GetBrush()->SetStyle(bsClear);
    canvas->GetFont()->SetColor(clBlack);
    canvas->GetFont()->SetStyle(TFontStyles() << fsBold);

    int const w = canvas->TextWidth(wide);
    if (w != bitmap->GetWidth())
    {
        int const n = wide.Length();
        int const per = w / n;
        int const room = bitmap->GetWidth() / n;
        // Text 40 wide with 5 characters on a bitmap 200 wide gives per 8 and room 40, so the font
        // grows 5 times; text wider than the bitmap gives 0 or 1 and keeps its size.
        int const k = per != 0 ? room / per : 0;
        if (k > 0)
        {
            long long const height = static_cast<long long>(k) * canvas->GetFont()->GetHeight();
            canvas->GetFont()->SetHeight(static_cast<int>(height < -0x7FFFFFFFLL  ? -0x7FFFFFFFLL
                                                          : height > 0x7FFFFFFFLL ? 0x7FFFFFFFLL
                                                                                  : height));
        }
    }
    // Measured after the font change, because w may no longer hold.
    TSize const extent = canvas->TextExtent(wide);
    int const x = (bitmap->GetWidth() >> 1) - (extent.cx >> 1);
    int const y = (bitmap->GetHeight() >> 1) - (extent.cy >> 1);
    canvas->TextOut(x, y, wide);
}
