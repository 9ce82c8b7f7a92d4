// The preview window ("Aperçu") beside the main window: the opened picture scaled to fit over a
// checkerboard, with the grid the cut would make now, the tile numbers as the files will be
// named, the pixels that belong to no tile hatched, and each tile tinted once its file is written.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Forms/ExtCtrls.h"
#include "Platform/Forms/Forms.h"
#include "Platform/Forms/StdCtrls.h"
#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Planning/Grid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Carrelix {

// Where the picture and its grid fall in a drawing area of the preview. Picture pixel column x
// starts at area column ToAreaX(x) (rounded to the nearest), row y at ToAreaY(y).
struct TPreviewGeometry {
    int PictureWidth = 0, PictureHeight = 0;
    // The picture scaled to fit the area, keeping its proportions, centred in it.
    Platform::TRect Picture{};
    // The grid the cut makes for the columns and rows asked for; none when it is finer than the
    // picture (tiles of 0 pixels), and then Message says so.
    std::optional<TileCutter::TGrid> Grid;
    std::string Message;

    int ToAreaX(int x) const;
    int ToAreaY(int y) const;
    // The area columns of the vertical grid lines, left to right: the tile edges c·w for c = 0
    // .. Columns, each kept inside the picture (the picture's last column for its right edge).
    std::vector<int> ColumnLines() const;
    std::vector<int> RowLines() const;
    // Tile k (numbered column by column from 1) in area coordinates, right and bottom exclusive.
    Platform::TRect TileArea(int k) const;
    // The pixels right of the grid and below it, in area coordinates; empty when none.
    Platform::TRect DroppedRight() const;
    Platform::TRect DroppedBelow() const;
    // The same bands as they are drawn: at least BandWidth pixels across, over the picture's
    // last drawn pixels when the true band is narrower, so that a band of a pixel or two of
    // the picture still shows; empty when no pixel is left out on that side.
    static constexpr int BandWidth = 5;
    Platform::TRect BandRight() const;
    Platform::TRect BandBelow() const;
};

TPreviewGeometry ComputePreviewGeometry(int pictureWidth, int pictureHeight, int columns, int rows, int areaWidth,
                                        int areaHeight);

// "Cases de 100 × 100 pixels ; 5 colonnes et 3 lignes de pixels hors des cases".
std::string GridCaption(const TileCutter::TGrid& grid);
// "Les cases seront écrites dans /home/anne/RESULTAT (1.png à 80.png)"; "ont été écrites" once
// they are.
std::string OutputCaption(const std::filesystem::path& folder, int count, bool written = false);
// The same caption made to fit width as measure counts it: folders in the middle of the path give
// way to "…" as far as needed, those nearest the folder kept first, the folder's own name always.
std::string FitOutputCaption(const std::filesystem::path& folder, int count, bool written, int width,
                             const std::function<int(const std::string&)>& measure);

// Where the preview's frame goes on a screen's work area beside the main window's frame, with
// the client size it gets, never over the main window: beside it (on the side with more room)
// where at least 320 pixels fit, else below it where at least 160 fit, else in the largest free
// part of the screen beside or below, made smaller to fit there (down to 200 x 120); only on a
// screen the main window nearly fills, over it against the screen's right edge.
struct TPreviewPlace {
    int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
};
TPreviewPlace PlacePreview(const Platform::TRect& workArea, const Platform::TRect& mainFrame, int clientWidth,
                           int clientHeight);

// A tile number is written in its tile when the text, with a pixel of room on each side, fits.
bool NumberFits(const Platform::TRect& tile, int textWidth, int textHeight);

class TPreviewForm : public Platform::TForm {
public:
    TPreviewForm();

    Platform::TPaintBox* PaintBox1 = nullptr;
    Platform::TLabel* Label1 = nullptr;   // the grid: tile size and pixels left out, or why none
    Platform::TLabel* Label2 = nullptr;   // where the tiles go

    // Shows picture (read only, never changed; it must live until the next call or until the
    // form goes) with the grid of the last SetGrid, beside the form next to. A form already
    // shown keeps its place and size.
    void ShowPicture(const Imaging::TPngImage& picture, const Platform::TForm& nextTo);
    // The grid to show; the tints of a cut are cleared.
    void SetGrid(int columns, int rows);
    // The folder the cut writes into (made absolute for the caption).
    void SetOutputFolder(const std::filesystem::path& folder);
    // Tints tile k as written; the next SetGrid or ShowPicture clears the tints. Once every tile
    // is, the caption says they have been written.
    void TileWritten(int k);
    void ClearTints();

    const TPreviewGeometry& Geometry() const { return fGeometry; }
    bool AllWritten() const;
    // What the paint box shows, numbers aside: picture, checkerboard, lines, shading and tints.
    const Platform::TBitmap& Frame() const { return fFrame; }
    bool Tinted(int k) const;

    // Colours of what the preview draws over the picture.
    static constexpr Platform::TColor LineColor = Platform::TColor(0xFF00FF);   // magenta
    static constexpr Platform::TColor TintColor = Platform::TColor(0x3CC83C);   // green

private:
    void Layout();
    void RenderThumbnail();
    void ComposeFrame();
    void UpdateOutputCaption();
    void DrawBands();
    void PaintBox1Paint(Platform::TObject* sender);

    const Imaging::TPngImage* fPicture = nullptr;
    int fColumns = 10, fRows = 8;
    std::filesystem::path fFolder{TileCutter::DefaultFolder};
    TPreviewGeometry fGeometry;
    Platform::TBitmap fThumbnail;   // the picture over the checkerboard, at its fitted size
    Platform::TBitmap fFrame;       // the whole drawing area
    std::vector<bool> fTinted;
    bool fThumbnailStale = true;
    bool fPlaced = false;
};

} // namespace Carrelix
