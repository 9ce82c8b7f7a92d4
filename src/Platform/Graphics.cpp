// Graphic objects over the graphics stand-in.
//
// TBitmap keeps its pixels in a top-down DIB section (row 0 first in memory), selected into
// the bitmap's own memory context; the canvas draws through that context. A handle adopted
// through SetHandle or the clipboard may be bottom-up: ScanLine follows the handle's row order.
#include "Platform/Graphics.h"

#include "Platform/Clipbrd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <mutex>

namespace Platform {

namespace {

// System colours by index, as a default desktop theme shows them.
constexpr std::array<COLORREF, 31> SystemColorTable{{
    RGB(200, 200, 200), // scroll bar
    RGB(0, 0, 0),       // desktop
    RGB(153, 180, 209), // active caption
    RGB(191, 205, 219), // inactive caption
    RGB(240, 240, 240), // menu
    RGB(255, 255, 255), // window
    RGB(100, 100, 100), // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(0, 0, 0),       // caption text
    RGB(180, 180, 180), // active border
    RGB(244, 247, 252), // inactive border
    RGB(171, 171, 171), // application workspace
    RGB(0, 120, 215),   // highlight
    RGB(255, 255, 255), // highlight text
    RGB(240, 240, 240), // button face
    RGB(160, 160, 160), // button shadow
    RGB(109, 109, 109), // grey text
    RGB(0, 0, 0),       // button text
    RGB(0, 0, 0),       // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(105, 105, 105), // 3D dark shadow
    RGB(227, 227, 227), // 3D light
    RGB(0, 0, 0),       // info text
    RGB(255, 255, 225), // info background
    RGB(0, 0, 0),       // (unused)
    RGB(0, 102, 204),   // hot light
    RGB(185, 209, 234), // gradient active caption
    RGB(215, 228, 242), // gradient inactive caption
    RGB(51, 153, 255),  // menu highlight
    RGB(240, 240, 240), // menu bar
}};

// Bits per pixel of a format. Anything not listed, pf32bit included, gives 32.
int DepthOf(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf24bit: return 24;
    default: return 32;
    }
}

// Formats without a DIB layout of their own are kept as 24 bits.
TPixelFormat Supported(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
    case TPixelFormat::pfCustom: return TPixelFormat::pf24bit;
    default: return format;
    }
}

// The inverse, for a bitmap record's bit count. A depth not listed, such as 16, is read as
// pf32bit.
TPixelFormat FormatOfDepth(int depth)
{
    switch (depth) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 24: return TPixelFormat::pf24bit;
    default: return TPixelFormat::pf32bit;
    }
}

// A negative bmHeight marks top-down storage. Example: for a bottom-up bitmap 4 rows high, y = 0
// is stored row 3, so y always counts from the top of the picture. Rows outside the picture, or a
// bitmap with no bits, give null.
std::uint8_t* RowOf(const BITMAP& bitmap, int y)
{
    const int height = bitmap.bmHeight < 0 ? -bitmap.bmHeight : bitmap.bmHeight;
    if (!bitmap.bmBits || y < 0 || y >= height)
        return nullptr;
    const int stored = bitmap.bmHeight < 0 ? y : height - 1 - y;
    return static_cast<std::uint8_t*>(bitmap.bmBits) + std::size_t(bitmap.bmWidthBytes) * std::size_t(stored);
}

// Little-endian fields of the BMP format.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

std::uint32_t GetU16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t GetU32(const std::uint8_t* p)
{
    // Two little-endian halves: the bytes 01 02 03 04 read as 0x04030201.
    return GetU16(p) | (GetU16(p + 2) << 16);
}

// Sizes of the BMP file header and of the information header. Together they form the fixed part
// that LoadFromStream reads and SaveToStream writes.
constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::int32_t PixelsPerMeter = 3780;   // 96 pixels per inch

[[noreturn]] void InvalidBitmap()
{
    throw EInvalidGraphic("Bitmap invalide");
}

// Keys are compared in lowercase and without one leading dot, so ".BMP" and "bmp" name the same
// format.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!text.empty() && text.front() == '.')
        text.erase(text.begin());
    return text;
}

// The registry of picture formats.
struct TFormatRegistry {
    // Guards Formats, which the static TPicture calls read and change.
    std::mutex Lock;
    std::vector<TPicture::TFileFormat> Formats;

    TFormatRegistry()
    {
        // Only the BMP format is known until RegisterFileFormat adds others.
        Formats.push_back({"bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }});
    }
};

TFormatRegistry& FormatRegistry()
{
    static TFormatRegistry registry;
    return registry;
}

} // namespace

COLORREF ColorToRGB(TColor color)
{
    // A negative value names a system colour by its low byte; for example, low byte 13 gives the
    // highlight entry. Indexes past the table give black. Other values keep only their red, green
    // and blue bytes.
    if (color < 0) {
        const auto index = std::size_t(color & 0xFF);
        return index < SystemColorTable.size() ? SystemColorTable[index] : RGB(0, 0, 0);
    }
    return COLORREF(color) & 0x00FFFFFFu;
}

// TPersistent ----------------------------------------------------------------------------------

void TPersistent::Assign(const TPersistent* source)
{
    if (!source)
        throw EConvertError("Impossible d'assigner : aucun objet source");
    // The source decides how to copy itself into this object. With the base AssignTo, the
    // assignment throws EConvertError.
    TPersistentAccess::AssignTo(*source, *this);
}

void TPersistent::AssignTo(TPersistent&) const
{
    throw EConvertError("Impossible d'assigner cet objet à un objet d'un autre type");
}

// TCanvas --------------------------------------------------------------------------------------

void TCanvas::CopyRect(const TRect& dest, const TCanvas& canvas, const TRect& source)
{
    // The source rectangle is stretched or shrunk to the destination's size, using this canvas's
    // copy mode.
    StretchBlt(fHandle, dest.Left, dest.Top, dest.Width(), dest.Height(), canvas.Handle(), source.Left, source.Top,
               source.Width(), source.Height(), fCopyMode);
}

void TCanvas::FillRect(const TRect& rect)
{
    // The brush colour is swapped in for the fill and the previous one is restored, so the
    // context's brush is the same after the call.
    const COLORREF previous = Platform::SetBrushColor(fHandle, ColorToRGB(fBrushColor));
    PatBlt(fHandle, rect.Left, rect.Top, rect.Width(), rect.Height(), PATCOPY);
    Platform::SetBrushColor(fHandle, previous);
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic)
{
    // An empty graphic draws nothing. Otherwise it is drawn at its own size, with its top-left
    // corner at (x, y).
    if (!graphic.Empty())
        graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic)
{
    if (!graphic.Empty())
        graphic.Draw(*this, rect);
}

TColor TCanvas::Pixels(int x, int y) const
{
    // The context's colour is returned as a TColor without conversion, so it is never a negative
    // system colour.
    return TColor(GetPixel(fHandle, x, y));
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    // System colours are resolved through ColorToRGB before they reach the context.
    SetPixel(fHandle, x, y, ColorToRGB(color));
}

// TGraphic -------------------------------------------------------------------------------------

void TGraphic::LoadFromFile(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::filesystem::path& fileName)
{
    // Commit is reached only after SaveToStream returns, so it is skipped when writing throws.
    TSafeFileStream stream(fileName);
    SaveToStream(stream);
    stream.Commit();
}

// TBitmap --------------------------------------------------------------------------------------

TBitmap::TBitmap() : fDC(CreateCompatibleDC(nullptr)), fCanvas(fDC.get()) {}

TBitmap::~TBitmap()
{
    // Puts the stock bitmap back into fDC before the members are destroyed, so the DIB is no
    // longer selected there when it is released.
    if (fHandle && fStockBitmap)
        SelectObject(fDC.get(), fStockBitmap);
}

void TBitmap::Rebuild(int width, int height, TPixelFormat format)
{
    // Formats without a DIB layout are stored as 24 bits, and negative sizes become 0.
    format = Supported(format);
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int depth = DepthOf(format);
    // Nothing is rebuilt when the size is unchanged and either there is no handle or the depth
    // matches; only the recorded format changes. The one case that falls through is a handle-less
    // bitmap with a remembered non-zero size, as Assign leaves it, which gets its DIB now.
    if (width == fWidth && height == fHeight && (!fHandle || depth == DepthOf(fPixelFormat))) {
        if (fHandle || width == 0 || height == 0) {
            fPixelFormat = format;
            return;
        }
    }
    // A zero width or height means no DIB. The stock bitmap goes back into fDC before the old
    // handle is freed.
    if (width == 0 || height == 0) {
        if (fHandle) {
            SelectObject(fDC.get(), fStockBitmap);
            fHandle.reset();
        }
        fWidth = width;
        fHeight = height;
        fPixelFormat = format;
        return;
    }

    BITMAPINFO info;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 comes first in memory.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = std::uint16_t(depth);
    info.bmiHeader.biCompression = BI_RGB;
    // Indexed formats take their colour table from fPalette, at most 1 << depth entries, reordered
    // from red-green-blue to the DIB's blue-green-red. Without a palette, or with an empty one,
    // the default colours for that depth are used.
    if (depth <= 8) {
        UINT colors = 0;
        std::array<PALETTEENTRY, 256> entries{};
        if (fPalette)
            colors = GetPaletteEntries(fPalette.get(), 0, 1u << depth, entries.data());
        if (colors > 0) {
            for (UINT i = 0; i < colors; ++i)
                info.bmiColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        } else {
            colors = GetDefaultDIBColors(depth, info.bmiColors.data());
        }
        info.bmiHeader.biClrUsed = colors;
    }
    void* bits = nullptr;
    TUniqueGdiObject created(CreateDIBSection(fDC.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // created owns the new DIB until it is handed to fHandle, so the DIB is freed if anything
    // below throws.
    if (!created)
        throw EOutOfMemory("Mémoire insuffisante pour une image de " + std::to_string(width) + " × "
                           + std::to_string(height) + " pixels");
    // The blit runs before the new DIB is selected into fDC, while fDC still holds the old picture
    // as its source. Example: going from 100×50 to 60×80 copies the 60×50 top-left block, and the
    // rest of the new DIB gets nothing from the old picture.
    if (fHandle) {
        // Keeps the top-left part of the picture, converted to the new format.
        const TUniqueDC target(CreateCompatibleDC(fDC.get()));
        const TSelectGuard select(target.get(), created.get());
        BitBlt(target.get(), 0, 0, std::min(width, fWidth), std::min(height, fHeight), fDC.get(), 0, 0, SRCCOPY);
    }
    // The first selection returns the stock bitmap, which is kept for later restores. After that,
    // the returned old DIB is already out of fDC when fHandle.reset frees it.
    const HGDIOBJ previous = SelectObject(fDC.get(), created.get());
    if (!previous)
        throw EInvalidGraphic("Impossible de préparer le bitmap");
    if (!fHandle)
        fStockBitmap = previous;
    fHandle.reset(created.release());
    fWidth = width;
    fHeight = height;
    fPixelFormat = format;
}

void TBitmap::Assign(const TPersistent* source)
{
    // Null empties the bitmap, a source that is not a TBitmap goes through the generic path, and
    // assigning a bitmap to itself changes nothing.
    if (!source) {
        Rebuild(0, 0, fPixelFormat);
        return;
    }
    const auto* other = dynamic_cast<const TBitmap*>(source);
    if (!other) {
        TGraphic::Assign(source);
        return;
    }
    if (other == this)
        return;
    // The source's DIB is duplicated, so the two bitmaps never share a handle. Without a DIB, only
    // the size is carried over, and the next Rebuild turns it into one.
    if (other->fHandle) {
        HBITMAP copy = DuplicateBitmap(other->fHandle.get());
        if (!copy)
            throw EOutOfMemory("Mémoire insuffisante pour copier le bitmap");
        SetHandle(copy);
    } else {
        Rebuild(0, 0, other->fPixelFormat);
        fWidth = other->fWidth;
        fHeight = other->fHeight;
    }
    // The palette is copied too, and the source's format, alpha format and transparency settings
    // are taken over after the handle.
    fPalette.reset(other->fPalette ? CopyPalette(other->fPalette.get()) : nullptr);
    fPixelFormat = other->fPixelFormat;
    fAlphaFormat = other->fAlphaFormat;
    fTransparentColor = other->fTransparentColor;
    SetTransparent(other->GetTransparent());
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const
{
    if (GetEmpty() || !canvas.Handle())
        return;
    // In both modes the whole picture is stretched into rect; the transparent mode leaves out
    // pixels of TransparentColor.
    if (Transparent()) {
        TransparentBlt(canvas.Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), fDC.get(), 0, 0, fWidth,
                       fHeight, ColorToRGB(TransparentColor()));
        return;
    }
    StretchBlt(canvas.Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), fDC.get(), 0, 0, fWidth, fHeight,
               canvas.CopyMode());
}

bool TBitmap::GetEmpty() const
{
    return !fHandle;
}

void TBitmap::SetHeight(int value)
{
    Rebuild(fWidth, value, fPixelFormat);
}

void TBitmap::SetWidth(int value)
{
    Rebuild(value, fHeight, fPixelFormat);
}

void TBitmap::SetSize(int width, int height)
{
    Rebuild(width, height, fPixelFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    Rebuild(fWidth, fHeight, format);
}

void TBitmap::SetPalette(HPALETTE palette)
{
    // The bitmap takes ownership of palette and frees the previous one. Only an existing indexed
    // DIB has its colour table rewritten.
    fPalette.reset(palette);
    if (!palette || !fHandle || DepthOf(fPixelFormat) > 8)
        return;
    // The indices stay; they now name the colours of the new palette.
    std::array<PALETTEENTRY, 256> entries{};
    // At most 1 << depth entries are read, for example 16 for a 4-bit bitmap. A shorter palette
    // leaves the later table entries as they were.
    const UINT count = GetPaletteEntries(palette, 0, 1u << DepthOf(fPixelFormat), entries.data());
    std::array<RGBQUAD, 256> colors{};
    for (UINT i = 0; i < count; ++i)
        colors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    SetDIBColorTable(fDC.get(), 0, count, colors.data());
}

TColor TBitmap::TransparentColor() const
{
    // clDefault means the colour is taken from the picture: the bottom-left pixel, at (0, fHeight
    // - 1). An empty bitmap reports white.
    if (fTransparentColor != clDefault)
        return fTransparentColor;
    if (GetEmpty())
        return clWhite;
    return TColor(GetPixel(fDC.get(), 0, fHeight - 1));
}

void TBitmap::SetHandle(HBITMAP handle)
{
    // Adopting the current handle again does nothing, and null empties the bitmap.
    if (handle == fHandle.get())
        return;
    if (!handle) {
        Rebuild(0, 0, fPixelFormat);
        return;
    }
    BITMAP record;
    // The handle must describe a bitmap fully. The check runs before selection, so the current
    // picture stays when it fails.
    if (GetObject(handle, sizeof record, &record) != int(sizeof record))
        throw EInvalidGraphic("Handle de bitmap invalide");
    // Fails when the bitmap is already selected in another context. The exception then leaves the
    // handle unowned by this bitmap and the old picture in place.
    const HGDIOBJ previous = SelectObject(fDC.get(), handle);
    if (!previous)
        throw EInvalidGraphic("Le bitmap est déjà utilisé ailleurs");
    if (!fHandle)
        fStockBitmap = previous;
    fHandle.reset(handle);
    // Size and format come from the handle, using the absolute height. A bottom-up handle keeps
    // its row order, which ScanLine follows.
    fWidth = record.bmWidth;
    fHeight = record.bmHeight < 0 ? -record.bmHeight : record.bmHeight;
    fPixelFormat = FormatOfDepth(record.bmBitsPixel);
}

HBITMAP TBitmap::ReleaseHandle()
{
    // Hands the DIB to the caller after putting the stock bitmap back into fDC. The bitmap is then
    // empty, with its size reset to 0.
    if (!fHandle)
        return nullptr;
    SelectObject(fDC.get(), fStockBitmap);
    fWidth = 0;
    fHeight = 0;
    return fHandle.release();
}

std::uint8_t* TBitmap::ScanLine(int y) const
{
    if (!fHandle)
        return nullptr;
    BITMAP record;
    // The record is fetched on each call, so the row address matches the handle's current bits and
    // row order; y counts from the top.
    if (GetObject(fHandle.get(), sizeof record, &record) != int(sizeof record))
        return nullptr;
    return RowOf(record, y);
}

void TBitmap::SaveToStream(TStream& stream)
{
    // An empty bitmap writes nothing at all, not even a header.
    if (GetEmpty())
        return;
    BITMAP record;
    if (GetObject(fHandle.get(), sizeof record, &record) != int(sizeof record))
        InvalidBitmap();
    const int depth = record.bmBitsPixel;
    std::array<RGBQUAD, 256> colors{};
    // Only indexed depths carry a colour table, read from the DIB itself rather than from
    // fPalette.
    const UINT colorCount = depth <= 8 ? GetDIBColorTable(fDC.get(), 0, 256, colors.data()) : 0;
    const std::size_t stride = std::size_t(record.bmWidthBytes);
    const std::uint64_t imageSize = std::uint64_t(stride) * std::uint64_t(fHeight);
    // Example: an 8-bit bitmap with 256 table entries has its pixels at 14 + 40 + 1024 = 1078. The
    // whole file size must fit the format's 32-bit size field.
    const std::uint64_t offset = FileHeaderSize + InfoHeaderSize + 4ull * colorCount;
    if (offset + imageSize > UINT32_MAX)
        throw EInvalidGraphic("Image trop grande pour le format BMP");

    std::vector<std::uint8_t> header;
    header.reserve(std::size_t(offset));
    header.push_back('B');
    header.push_back('M');
    PutU32(header, std::uint32_t(offset + imageSize));
    PutU32(header, 0);
    PutU32(header, std::uint32_t(offset));
    PutU32(header, InfoHeaderSize);
    PutU32(header, std::uint32_t(fWidth));
    PutU32(header, std::uint32_t(fHeight));   // rows bottom-up
    PutU16(header, 1);
    PutU16(header, std::uint32_t(depth));
    PutU32(header, BI_RGB);
    PutU32(header, std::uint32_t(imageSize));
    PutU32(header, PixelsPerMeter);
    PutU32(header, PixelsPerMeter);
    PutU32(header, colorCount);
    PutU32(header, 0);
    for (UINT i = 0; i < colorCount; ++i) {
        header.push_back(colors[i].rgbBlue);
        header.push_back(colors[i].rgbGreen);
        header.push_back(colors[i].rgbRed);
        header.push_back(0);
    }
    stream.WriteBuffer(header.data(), header.size());
    // The positive height in the header declares bottom-up rows, so the last row is written first.
    // RowOf finds each row whatever the DIB's own order.
    for (int y = fHeight - 1; y >= 0; --y)
        stream.WriteBuffer(RowOf(record, y), stride);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    const std::int64_t start = stream.Position();
    const std::int64_t available = stream.Size() - start;
    // An empty remainder of the stream gives an empty bitmap rather than an error.
    if (available <= 0) {
        Rebuild(0, 0, fPixelFormat);
        return;
    }
    if (available < std::int64_t(FileHeaderSize + InfoHeaderSize))
        InvalidBitmap();
    std::array<std::uint8_t, FileHeaderSize + InfoHeaderSize> head{};
    stream.ReadBuffer(head.data(), head.size());
    if (head[0] != 'B' || head[1] != 'M')
        InvalidBitmap();
    const std::uint8_t* info = head.data() + FileHeaderSize;
    // Positions in the BMP headers: the pixel data offset sits at file byte 10. Width, height, bit
    // count, compression and colours used follow within the information header.
    const std::uint32_t offset = GetU32(head.data() + 10);
    const std::uint32_t infoSize = GetU32(info);
    const auto width = std::int32_t(GetU32(info + 4));
    const auto height = std::int32_t(GetU32(info + 8));
    const int depth = int(GetU16(info + 14));
    const std::uint32_t compression = GetU32(info + 16);
    const std::uint32_t used = GetU32(info + 32);
    if (infoSize < InfoHeaderSize)
        throw EInvalidGraphic("Format de bitmap non pris en charge");
    if (compression != BI_RGB)
        throw EInvalidGraphic("Compression de bitmap non prise en charge");
    // A negative height marks top-down rows. INT32_MIN is refused, since its magnitude has no
    // positive int32 and later becomes an int row count.
    if ((depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) || width <= 0 || height == 0
        || height == INT32_MIN)
        InvalidBitmap();
    const std::int64_t rows = height < 0 ? -std::int64_t(height) : std::int64_t(height);
    // A colours-used value of 0 means a full table. Example: a 4-bit file with 0 has 16 entries,
    // 17 or more is refused, and depths above 8 have no table.
    const std::uint32_t colorCount = depth <= 8 ? (used == 0 ? 1u << depth : used) : 0;
    if (colorCount > (depth <= 8 ? 1u << depth : 0u))
        InvalidBitmap();
    if (std::int64_t(FileHeaderSize) + infoSize + 4 * std::int64_t(colorCount) > available)
        throw EInvalidGraphic("Bitmap tronqué");
    // Larger information headers are accepted; the fields past the first 40 bytes are skipped.
    if (infoSize > InfoHeaderSize)
        stream.Seek(std::int64_t(infoSize - InfoHeaderSize), TSeekOrigin::soCurrent);
    std::array<std::uint8_t, 1024> table{};
    stream.ReadBuffer(table.data(), std::size_t(colorCount) * 4);

    // Rows are padded to four bytes. Example: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32
    // bytes.
    const std::uint64_t stride = (std::uint64_t(width) * std::uint64_t(depth) + 31) / 32 * 4;
    const std::int64_t tableEnd = stream.Position();
    // An offset of 0 puts the pixels right after the colour table. An offset pointing inside the
    // headers is moved there too.
    std::int64_t pixels = offset != 0 ? start + std::int64_t(offset) : tableEnd;
    if (pixels < tableEnd)
        pixels = tableEnd;
    const auto before = std::uint64_t(pixels - start);
    // The pixel rows must fit in what the stream holds after the pixel offset. The first test
    // divides instead of multiplying, so a huge row count cannot overflow.
    if (std::uint64_t(rows) > std::uint64_t(available) / stride || before > std::uint64_t(available)
        || stride * std::uint64_t(rows) > std::uint64_t(available) - before)
        throw EInvalidGraphic("Bitmap tronqué");
    stream.SetPosition(pixels);

    // Emptying first frees the old DIB, so the next Rebuild builds a new one instead of keeping or
    // blitting the old picture. The new palette is in place before the DIB's colour table is made
    // from it.
    Rebuild(0, 0, fPixelFormat);
    fPalette.reset();
    if (colorCount > 0) {
        LOGPALETTE palette;
        palette.palNumEntries = std::uint16_t(colorCount);
        for (std::uint32_t i = 0; i < colorCount; ++i)
            palette.palPalEntry[i] = PALETTEENTRY{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
        fPalette.reset(CreatePalette(&palette));
    }
    Rebuild(width, int(rows), FormatOfDepth(depth));
    for (std::int64_t r = 0; r < rows; ++r) {
        // File rows run bottom-up for a positive height, so the first row read is y = rows - 1.
        const int y = height > 0 ? int(rows - 1 - r) : int(r);
        stream.ReadBuffer(ScanLine(y), std::size_t(stride));
    }
}

void TBitmap::LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, HPALETTE palette)
{
    // Only CF_BITMAP with a non-zero handle is accepted.
    if (format != CF_BITMAP || data == 0)
        throw EInvalidGraphic("Format du presse-papiers non pris en charge");
    // The clipboard's bitmap is duplicated so the clipboard keeps its own; any palette given is
    // copied as well.
    HBITMAP copy = DuplicateBitmap(reinterpret_cast<HBITMAP>(data));
    if (!copy)
        throw EInvalidGraphic("Le presse-papiers ne contient pas de bitmap valide");
    SetHandle(copy);
    fPalette.reset(palette ? CopyPalette(palette) : nullptr);
}

void TBitmap::SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data, HPALETTE& palette)
{
    // The outputs are reset first, so an empty bitmap reports CF_BITMAP with no data and no
    // palette.
    format = CF_BITMAP;
    data = 0;
    palette = nullptr;
    if (GetEmpty())
        return;
    // The duplicate stays owned by copy until the palette has been copied, and is freed if
    // anything in between throws. The caller then owns both returned handles.
    TUniqueGdiObject copy(DuplicateBitmap(fHandle.get()));
    if (!copy)
        throw EOutOfMemory("Mémoire insuffisante pour copier le bitmap");
    palette = fPalette ? CopyPalette(fPalette.get()) : nullptr;
    data = reinterpret_cast<std::uintptr_t>(copy.release());
}

// TPicture -------------------------------------------------------------------------------------

TPicture::~TPicture() = default;

void TPicture::LoadFromFile(const std::filesystem::path& fileName)
{
    // The extension is matched in lowercase and without its dot.
    const std::string extension = Lower(fileName.extension().string());
    TGraphicFactory factory;
    {
        TFormatRegistry& registry = FormatRegistry();
        const std::lock_guard lock(registry.Lock);
        for (const TFileFormat& format : registry.Formats)
            if (format.Extension == extension)
                factory = format.Factory;
    }
    if (!factory)
        throw EInvalidGraphic("Format de fichier image inconnu (." + extension + ")");
    std::unique_ptr<TGraphic> graphic = factory();
    // fGraphic changes only after loading succeeds; a failed load keeps the previous picture.
    graphic->LoadFromFile(fileName);
    fGraphic = std::move(graphic);
}

void TPicture::SaveToFile(const std::filesystem::path& fileName)
{
    // Without a graphic, nothing is written and no file is opened.
    if (fGraphic)
        fGraphic->SaveToFile(fileName);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory)
{
    const std::string key = Lower(extension);
    TFormatRegistry& registry = FormatRegistry();
    const std::lock_guard lock(registry.Lock);
    // An extension already known has its description and factory replaced, so each key appears
    // once; a new one is appended.
    for (TFileFormat& format : registry.Formats) {
        if (format.Extension == key) {
            format.Description = description;
            format.Factory = std::move(factory);
            return;
        }
    }
    registry.Formats.push_back({key, description, std::move(factory)});
}

void TPicture::UnregisterFileFormat(const std::string& extension)
{
    const std::string key = Lower(extension);
    TFormatRegistry& registry = FormatRegistry();
    const std::lock_guard lock(registry.Lock);
    // Removing an extension that was never registered changes nothing.
    std::erase_if(registry.Formats, [&](const TFileFormat& format) { return format.Extension == key; });
}

std::vector<TPicture::TFileFormat> TPicture::FileFormats()
{
    TFormatRegistry& registry = FormatRegistry();
    const std::lock_guard lock(registry.Lock);
    // Returns a copy, so callers can go through it without holding the lock.
    return registry.Formats;
}

} // namespace Platform
