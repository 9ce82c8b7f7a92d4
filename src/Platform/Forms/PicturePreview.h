// What the open-picture dialog shows of a file: the picture drawn by its own graphic class over
// the dialog's background. Only the forms code and its tests include this header.
#pragma once

#include "Platform/Graphics.h"

#include <QImage>
#include <QSize>

#include <filesystem>

namespace Platform {

struct TPicturePreview {
    QImage Image;            // null when the file is no picture we can read
    int PictureWidth = 0;    // size of the picture itself, in pixels
    int PictureHeight = 0;
};

// Loads file through TPicture (the picture-format registry), then draws it with its Draw into a
// 32-bit TBitmap filled with background: at its own size when it fits into box, otherwise
// scaled down to fit, keeping its proportions. Never raises: a file that cannot be read gives
// a null image.
TPicturePreview RenderPicturePreview(const std::filesystem::path& file, TColor background, QSize box);

} // namespace Platform
