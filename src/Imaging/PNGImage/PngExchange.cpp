// Exchange between an image and the rest of the platform's graphics: copies between images,
// bitmaps in both directions, the clipboard (always through a bitmap) and program resources.
#include "Imaging/PNGImage/PngImage.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/Resources.h"

#include <cstdlib>
#include <exception>
#include <memory>

namespace Imaging {

namespace {

using Platform::TPixelFormat;

// Fills a header that is not yet in any list from a bitmap description, builds its store and
// copies the bitmap's pixels into it, converted to the store's format. Bitmaps of up to 8 bits
// give palette images of their own depth, all others 8-bit RGB; an alpha channel is dropped.
void BuildHeader(TChunkIHDR& header, Platform::HBITMAP handle, const Platform::BITMAP& description)
{
    header.IHDRData = TIHDRData{};
    header.SetWidth(std::uint32_t(description.bmWidth));
    header.SetHeight(std::uint32_t(std::abs(description.bmHeight)));
    if (description.bmBitsPixel < 16) {
        header.SetColorType(COLOR_PALETTE);
        header.SetBitDepth(std::uint8_t(description.bmBitsPixel));
    } else {
        header.SetColorType(COLOR_RGB);
        header.SetBitDepth(8);
    }
    header.PrepareImageData();
    if (!header.ImageData())
        return;

    // The platform fills the colour table of the description it is given: a copy of the header's,
    // so that only the colours come back and the header's other fields keep their values.
    Platform::BITMAPINFO wanted = header.BitmapInfo();
    const Platform::TUniqueDC dc(Platform::CreateCompatibleDC(nullptr));
    if (!dc)
        RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
    Platform::GetDIBits(dc.get(), handle, 0, header.Height(), header.ImageData(), &wanted, Platform::DIB_RGB_COLORS);
    if (header.HasPalette()) {
        header.BitmapInfo().bmiColors = wanted.bmiColors;
        // The section keeps a colour table of its own, used when the canvas draws from it.
        Platform::SetDIBColorTable(header.ImageDC(), 0, header.BitmapInfo().bmiHeader.biClrUsed,
                                   header.BitmapInfo().bmiColors.data());
    }
}

} // namespace

void TPngImage::Assign(const Platform::TPersistent* source)
{
    if (!source) {
        ClearChunks();
        return;
    }
    if (const auto* png = dynamic_cast<const TPngImage*>(source)) {
        AssignPNG(*png);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const Platform::TBitmap*>(source)) {
        AssignHandle(bitmap->Handle(), bitmap->Transparent(), Platform::ColorToRGB(bitmap->TransparentColor()));
        return;
    }
    TGraphic::Assign(source);
}

void TPngImage::AssignPNG(const TPngImage& source)
{
    if (&source == this)
        return;
    fInterlaceMethod = source.fInterlaceMethod;
    SetMaxIdatSize(source.fMaxIdatSize);
    fCompressionLevel = source.fCompressionLevel;
    fFilters = source.fFilters;
    fDeflateEngine = source.fDeflateEngine;
    fInflateEngine = source.fInflateEngine;
    fCompressionStrategy = source.fCompressionStrategy;
    fDeflateMemoryBudget = source.fDeflateMemoryBudget;
    fTextInflationCeiling = source.fTextInflationCeiling;

    ClearChunks();
    fChunkList.Reserve(source.fChunkList.Count());
    // Each copy joins the list before it copies its source: the header then installs the copied
    // palette through this image, and a copy that fails leaves only whole chunks behind.
    for (std::uint32_t j = 0; j < source.fChunkList.Count(); ++j) {
        const TChunk& original = *source.fChunkList.Item(j);
        TChunk& copy = fChunkList.Append(original.CreateEmptyCopy(*this));
        copy.Assign(original);
    }
    // Both tables: the copied store holds samples that went through the source's table, and
    // its transparent colour and pixels read through it.
    GammaTable = source.GammaTable;
    InverseGamma = source.InverseGamma;
}

void TPngImage::AssignHandle(Platform::HBITMAP handle, bool transparent, Platform::COLORREF transparentColor)
{
    Platform::BITMAP description;
    if (Platform::GetObject(handle, int(sizeof description), &description) != int(sizeof description)) {
        // Not a bitmap the platform can describe (no handle at all, a stale one, a palette):
        // an empty image.
        ClearChunks();
        return;
    }
    ClearChunks();

    auto header = std::make_unique<TChunkIHDR>(*this);
    BuildHeader(*header, handle, description);
    TChunkIHDR& installed = static_cast<TChunkIHDR&>(fChunkList.Append(std::move(header)));
    TChunkPLTE* palette = nullptr;
    if (installed.HasPalette())
        palette = &static_cast<TChunkPLTE&>(fChunkList.Append(std::make_unique<TChunkPLTE>(*this)));
    TChunktRNS* transparency = nullptr;
    if (transparent)
        transparency = &static_cast<TChunktRNS&>(fChunkList.Append(std::make_unique<TChunktRNS>(*this)));
    fChunkList.Append(std::make_unique<TChunkIDAT>(*this));
    fChunkList.Append(std::make_unique<TChunkIEND>(*this));

    if (palette) {
        const int entries = 1 << installed.BitDepth();
        palette->SetCount(entries);
        Platform::LOGPALETTE logical;
        logical.palVersion = 0x300;
        logical.palNumEntries = std::uint16_t(entries);
        for (int i = 0; i < entries; ++i) {
            const Platform::RGBQUAD& color = installed.BitmapInfo().bmiColors[std::size_t(i)];
            logical.palPalEntry[std::size_t(i)] = Platform::PALETTEENTRY{color.rgbRed, color.rgbGreen, color.rgbBlue, 0};
        }
        DoSetPalette(Platform::CreatePalette(&logical), false);
    }
    if (transparency)
        transparency->SetTransparentColor(transparentColor);
}

void TPngImage::AssignTo(Platform::TPersistent& dest) const
{
    if (auto* png = dynamic_cast<TPngImage*>(&dest)) {
        png->AssignPNG(*this);
        return;
    }
    auto* bitmap = dynamic_cast<Platform::TBitmap*>(&dest);
    if (!bitmap || !HeaderPresent()) {
        TGraphic::AssignTo(dest);
        return;
    }

    const TChunkIHDR& header = Header();
    // The bitmap format that shows this image's store without losing a colour.
    auto DetectPixelFormat = [&header]() -> TPixelFormat {
        switch (header.BitDepth()) {
        case 1: return TPixelFormat::pf1bit;
        case 2:
        case 4: return TPixelFormat::pf4bit;
        case 8:
        case 16:
            if (header.ColorType() == COLOR_GRAYSCALE || header.ColorType() == COLOR_RGB)
                return TPixelFormat::pf24bit;
            if (header.ColorType() == COLOR_PALETTE)
                return TPixelFormat::pf8bit;
            break;
        default: break;
        }
        throw Platform::Exception();
    };

    const TPNGTransparencyMode mode = TransparencyMode();
    bitmap->SetWidth(GetWidth());
    bitmap->SetHeight(GetHeight());
    if (mode == TPNGTransparencyMode::ptmPartial) {
        // Blended over black whose fourth byte is 0: the bitmap receives colour x alpha and alpha.
        bitmap->SetPixelFormat(TPixelFormat::pf32bit);
        bitmap->SetAlphaFormat(Platform::TAlphaFormat::afDefined);
        bitmap->Canvas().SetBrushColor(Platform::clBlack);
        bitmap->Canvas().FillRect(Platform::Rect(0, 0, bitmap->Width(), bitmap->Height()));
    } else {
        bitmap->SetPixelFormat(DetectPixelFormat());
        bitmap->SetAlphaFormat(Platform::TAlphaFormat::afIgnored);
    }
    if (header.ImagePalette())
        bitmap->SetPalette(Platform::CopyPalette(header.ImagePalette()));

    if (mode == TPNGTransparencyMode::ptmBit) {
        // The pixels go over as they are stored, the transparent ones too: the bitmap itself
        // knows which colour is transparent.
        bitmap->SetTransparentColor(TransparentColor());
        bitmap->SetTransparent(true);
        const Platform::HDC dc = bitmap->Canvas().Handle();
        Platform::SetStretchBltMode(dc, Platform::COLORONCOLOR);
        if (header.ImageData())
            Platform::StretchDIBits(dc, 0, 0, GetWidth(), GetHeight(), 0, 0, GetWidth(), GetHeight(),
                                    header.ImageData(), &header.BitmapInfo(), Platform::DIB_RGB_COLORS,
                                    Platform::SRCCOPY);
        return;
    }
    bitmap->Canvas().Draw(0, 0, *this);
}

void TPngImage::LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, Platform::HPALETTE palette)
{
    Platform::TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, data, palette);
    // The clipboard carries no transparency.
    AssignHandle(bitmap.Handle(), false, 0);
}

void TPngImage::SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data, Platform::HPALETTE& palette)
{
    Platform::TBitmap bitmap;
    bitmap.SetWidth(GetWidth());
    bitmap.SetHeight(GetHeight());
    // Transparency is composed over what a new bitmap holds.
    Draw(bitmap.Canvas(), Platform::Rect(0, 0, bitmap.Width(), bitmap.Height()));
    bitmap.SaveToClipboardFormat(format, data, palette);
}

namespace {

// Opens the RT_RCDATA resource that open() names; any failure to reach it is the image's own
// resource error, not the platform's.
template <class Open>
std::unique_ptr<Platform::TResourceStream> OpenResource(Open open)
{
    try {
        return open();
    } catch (const std::exception&) {
        RaiseError<EPNGCouldNotLoadResource>(Messages::EPNGCouldNotLoadResource);
    }
}

} // namespace

void TPngImage::LoadFromResourceName(Platform::HINSTANCE instance, const std::string& name)
{
    const auto stream = OpenResource(
        [&] { return std::make_unique<Platform::TResourceStream>(instance, name, Platform::RT_RCDATA); });
    LoadFromStream(*stream);
}

void TPngImage::LoadFromResourceID(Platform::HINSTANCE instance, int resId)
{
    const auto stream = OpenResource(
        [&] { return std::make_unique<Platform::TResourceStream>(instance, resId, Platform::RT_RCDATA); });
    LoadFromStream(*stream);
}

} // namespace Imaging
