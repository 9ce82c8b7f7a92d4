// Where our bitmaps meet Qt's images: conversion both ways, and the clipboard of the platform
// put on the system clipboard. Only the forms code and its tests include this header.
#pragma once

#include "Platform/Clipbrd.h"
#include "Platform/Gdi.h"
#include "Platform/Graphics.h"

#include <QImage>

#include <memory>

namespace Platform {

// A copy of the bitmap's pixels. A 32-bit bitmap whose alpha format is afDefined or
// afPremultiplied gives a premultiplied ARGB image (drawing a partly transparent picture into
// a bitmap leaves colour x alpha in it); every other bitmap gives an opaque RGB32 image.
// An empty bitmap gives a null image.
QImage BitmapToQImage(const TBitmap& bitmap);
// The same for a bitmap handle, always opaque; a null image for an unknown handle.
QImage BitmapHandleToQImage(HBITMAP bitmap);

// Makes bitmap a 32-bit copy of image: afDefined with premultiplied colours when the image
// has an alpha channel, afIgnored otherwise. A null image empties the bitmap.
void QImageToBitmap(const QImage& image, TBitmap& bitmap);
// A new top-down 32-bit DIB section holding the image, owned by the caller; 0 for a null image.
HBITMAP QImageToBitmapHandle(const QImage& image);

// The clipboard backend over QClipboard (needs the Qt application).
std::unique_ptr<TClipboardBackend> CreateQtClipboardBackend();

} // namespace Platform
