/*
 * Converts between the platform's bitmaps and Qt images, and backs the platform clipboard with
 * Qt's. Opaque conversions go through CopyFromContext, which block-transfers a device context into
 * a fresh top-down 32-bit section and copies it row by row into an RGB32 image. A 32-bit bitmap
 * with alpha skips that transfer and copies its scan lines directly. The reverse direction brings
 * the image to RGB32 or premultiplied ARGB32, whose bytes match the section's, and copies rows
 * into a TBitmap or a new section. The clipboard backend wraps these conversions around
 * QGuiApplication's clipboard.
 */
#include "Platform/Forms/QtBitmap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>

namespace Platform {

namespace {

// Description of a top-down 32-bit section: row 0 is the top row, 4 bytes per pixel in the
// order blue, green, red, fourth byte, the same bytes as QImage's 32-bit formats hold.
BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO info;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for a top-down section, so row y starts y * width * 4 bytes in, in
    // the same order as QImage's scan lines; 4-byte pixels need no row padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The width x height pixels at (0, 0) of a context, converted by a block transfer into a
// 32-bit section and copied out as an opaque image.
QImage CopyFromContext(HDC source, int width, int height)
{
    const BITMAPINFO info = TopDown32(width, height);
    void* bits = nullptr;
    // The section and the memory context are freed on every return path; the pixels are copied
    // into the QImage before that happens.
    const TUniqueGdiObject section(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const TUniqueDC target(CreateCompatibleDC(nullptr));
    if (!section || !bits || !target)
        return {};
    {
        // The section must be selected into the context for the block transfer to draw into it;
        // the guard restores the previous selection before the section is freed.
        const TSelectGuard select(target.get(), section.get());
        if (!BitBlt(target.get(), 0, 0, width, height, source, 0, 0, SRCCOPY))
            return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    const auto* rows = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // Rows are contiguous: for width 3, row 2 starts at byte 2 * 3 * 4 = 24.
        std::memcpy(line, rows + std::size_t(y) * std::size_t(width) * 4, std::size_t(width) * 4);
        // RGB32 wants 0xFF in the fourth byte; a block transfer leaves whatever was there.
        for (int x = 0; x < width; ++x)
            line[x] |= 0xFF000000u;
    }
    return image;
}

class TQtClipboardBackend final : public TClipboardBackend {
public:
    void SetBitmap(HBITMAP bitmap) override
    {
        const QImage image = BitmapHandleToQImage(bitmap);
        if (image.isNull())
            throw EConvertError("Impossible de copier l'image dans le presse-papiers");
        QGuiApplication::clipboard()->setImage(image);
    }
    HBITMAP GetBitmap() override
    {
        const QImage image = QGuiApplication::clipboard()->image();
        // Converting to RGB32 first drops any alpha, so a bitmap read from the clipboard is always
        // an opaque section owned by the caller.
        return image.isNull() ? nullptr : QImageToBitmapHandle(image.convertToFormat(QImage::Format_RGB32));
    }
    bool HasBitmap() override
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // Checks the MIME data instead of decoding an image, so asking needs no conversion.
        return data && data->hasImage();
    }
    void Clear() override { QGuiApplication::clipboard()->clear(); }
};

} // namespace

QImage BitmapToQImage(const TBitmap& bitmap)
{
    if (bitmap.Empty() || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return {};
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // Only this case keeps transparency: the scan lines already hold premultiplied bytes in
    // QImage's order and are copied as they are. Every other bitmap is read through its canvas and
    // comes back opaque.
    if (bitmap.PixelFormat() == TPixelFormat::pf32bit && bitmap.AlphaFormat() != TAlphaFormat::afIgnored) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bitmap.ScanLine(y), std::size_t(width) * 4);
        return image;
    }
    return CopyFromContext(bitmap.Canvas().Handle(), width, height);
}

QImage BitmapHandleToQImage(HBITMAP bitmap)
{
    BITMAP record;
    // GetObject must fill the whole record; any other count means the handle is no bitmap.
    if (!bitmap || GetObject(bitmap, sizeof record, &record) != int(sizeof record))
        return {};
    // A top-down bitmap reports a negative height, for example -50 for 50 rows.
    const int height = record.bmHeight < 0 ? -record.bmHeight : record.bmHeight;
    if (record.bmWidth <= 0 || height <= 0)
        return {};
    const TUniqueDC source(CreateCompatibleDC(nullptr));
    if (!source)
        return {};
    // Selecting the handle into a fresh memory context lets CopyFromContext read its pixels; the
    // guard puts the context's previous bitmap back before the context is freed.
    const TSelectGuard select(source.get(), bitmap);
    return CopyFromContext(source.get(), record.bmWidth, height);
}

void QImageToBitmap(const QImage& image, TBitmap& bitmap)
{
    if (image.isNull()) {
        bitmap.SetSize(0, 0);
        return;
    }
    const bool alpha = image.hasAlphaChannel();
    // Both target formats hold 4-byte pixels in the bitmap's byte order, so each row is copied
    // with a single memcpy.
    const QImage source = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(source.width(), source.height());
    bitmap.SetAlphaFormat(alpha ? TAlphaFormat::afDefined : TAlphaFormat::afIgnored);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), source.constScanLine(y), std::size_t(source.width()) * 4);
}

HBITMAP QImageToBitmapHandle(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    const QImage source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_RGB32);
    const BITMAPINFO info = TopDown32(source.width(), source.height());
    void* bits = nullptr;
    TUniqueGdiObject section(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits)
        return nullptr;
    auto* rows = static_cast<std::uint8_t*>(bits);
    const std::size_t rowBytes = std::size_t(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(rows + std::size_t(y) * rowBytes, source.constScanLine(y), rowBytes);
    // Releasing hands the section to the caller; on the failed paths above, the guard frees it
    // instead.
    return section.release();
}

std::unique_ptr<TClipboardBackend> CreateQtClipboardBackend()
{
    // Each call of the backend goes to QGuiApplication::clipboard, which needs the Qt application
    // to exist.
    return std::make_unique<TQtClipboardBackend>();
}

} // namespace Platform
