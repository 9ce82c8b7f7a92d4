// What the open-picture dialog shows of a file: the picture drawn by its own graphic class over
// the dialog's background. Only the forms code and its tests include this header.
#pragma once

#include "Platform/Graphics.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>

namespace Platform {

struct TPicturePreview {
    QImage Image;            // null when the file is no picture we can read
    int PictureWidth = 0;    // size of the picture itself, in pixels
    int PictureHeight = 0;
    // The picture is not drawn: holding it would take more than the preview's memory budget
    // (its size comes from the file's header).
    bool TooLarge = false;
};

// Memory the preview may take to hold a picture in order to draw it.
inline constexpr std::uint64_t PreviewMemoryBudget = std::uint64_t(32) << 20;

// Loads file through the picture-format registry (the graphic class of its extension), then
// draws it with its Draw into a 32-bit TBitmap filled with background: at its own size when it
// fits into box, otherwise scaled down to fit, keeping its proportions. Only regular files are
// read, and opening never waits (a FIFO gives a null image at once). A file whose header (read by
// a registered format's TGraphic::ReadHeader) announces a picture above PreviewMemoryBudget is
// not decoded: its size only, TooLarge. Never
// raises: a file that cannot be read gives a null image. May run on any thread.
TPicturePreview RenderPicturePreview(const std::filesystem::path& file, TColor background, QSize box);

} // namespace Platform
