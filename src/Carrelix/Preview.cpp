/*
 * Works out where a picture, its tile grid and the bands of pixels that no tile covers fall in the
 * preview's drawing area, builds the two captions, and places the preview window beside the main
 * window. TPreviewForm keeps the picture over a checkerboard in fThumbnail at its fitted size.
 * ComposeFrame builds fFrame from that thumbnail, the tints of written tiles, the hatched bands
 * and the grid lines, and the paint handler copies fFrame and writes the tile numbers over it.
 * Layout recomputes fGeometry from the client size before anything is drawn, because every drawing
 * step reads fGeometry.
 */
#include "Carrelix/Preview.h"

#include "TileCutter/TileErrors.h"

#include <algorithm>
#include <cstdint>

namespace Carrelix {

namespace {

using Platform::Rect;
using Platform::TRect;

// Space around the drawing area and between it and the captions, in pixels.
constexpr int Margin = 8;
constexpr int CaptionGap = 6;
// Each caption's line, from the top of one to the top of the next.
constexpr int CaptionLine = 20;
// Narrowest the preview is made to fit beside the main window, lowest below it.
constexpr int MinimumWidth = 320;
constexpr int MinimumHeight = 160;
// Smallest it is made to fit in a part of the screen the main window leaves free.
constexpr int SmallestWidth = 200;
constexpr int SmallestHeight = 120;
// What a window manager's frame adds to a window not shown yet (not known before it is): its
// borders across, and its title bar with the borders down.
constexpr int FrameAcross = 8;
constexpr int FrameDown = 32;
// Side of a checkerboard square and its two greys.
constexpr int Square = 8;
constexpr Platform::TColor LightSquare = Platform::TColor(0xFFFFFF);
constexpr Platform::TColor DarkSquare = Platform::TColor(0xCCCCCC);

// "1 colonne", "5 colonnes".
std::string Counted(int count, const std::string& noun) { return std::to_string(count) + " " + noun + (count > 1 ? "s" : ""); }

// A rect of zero or negative width or height is empty, so Rect(0, 0, 0, 0), which the geometry
// returns for "none", counts as empty.
bool EmptyRect(const TRect& rect) { return rect.Right <= rect.Left || rect.Bottom <= rect.Top; }

// Every byte of the 32-bit rows of bitmap inside rect mixed with colour: (old · keep + colour ·
// (256 - keep)) / 256.
void Mix(const Platform::TBitmap& bitmap, TRect rect, Platform::TColor colour, int keep)
{
    // The rect is clipped to the bitmap first, so callers may pass bands or tiles that run past
    // its edges.
    rect.Left = std::max(rect.Left, 0);
    rect.Top = std::max(rect.Top, 0);
    rect.Right = std::min(rect.Right, bitmap.Width());
    rect.Bottom = std::min(rect.Bottom, bitmap.Height());
    const int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    for (int y = rect.Top; y < rect.Bottom; ++y) {
        std::uint8_t* pixel = bitmap.ScanLine(y) + std::size_t(rect.Left) * 4;
        for (int x = rect.Left; x < rect.Right; ++x, pixel += 4) {
            // The row bytes run blue, green, red, so byte 0 takes the colour's blue. With keep
            // 128, an old byte of 200 mixed with 60 gives (25600 + 7680) >> 8 = 130, halfway
            // between them.
            pixel[0] = std::uint8_t((pixel[0] * keep + blue * (256 - keep)) >> 8);
            pixel[1] = std::uint8_t((pixel[1] * keep + green * (256 - keep)) >> 8);
            pixel[2] = std::uint8_t((pixel[2] * keep + red * (256 - keep)) >> 8);
        }
    }
}

} // namespace

// TPreviewGeometry ------------------------------------------------------------------------------

int TPreviewGeometry::ToAreaX(int x) const
{
    const std::int64_t width = Picture.Right - Picture.Left;
    // This is a rounded x · width / PictureWidth computed in 64 bits. For a 1000-pixel picture
    // drawn 300 wide from left 10, x = 333 gives (199800 + 1000) / 2000 = 100, so area column 110.
    return Picture.Left + int((2 * std::int64_t(x) * width + PictureWidth) / (2 * std::int64_t(PictureWidth)));
}

int TPreviewGeometry::ToAreaY(int y) const
{
    const std::int64_t height = Picture.Bottom - Picture.Top;
    return Picture.Top + int((2 * std::int64_t(y) * height + PictureHeight) / (2 * std::int64_t(PictureHeight)));
}

std::vector<int> TPreviewGeometry::ColumnLines() const
{
    std::vector<int> lines;
    if (!Grid)
        return lines;
    for (int c = 0; c <= Grid->Columns; ++c)
        lines.push_back(std::min(ToAreaX(c * Grid->TileWidth), Picture.Right - 1));
    return lines;
}

std::vector<int> TPreviewGeometry::RowLines() const
{
    std::vector<int> lines;
    if (!Grid)
        return lines;
    for (int r = 0; r <= Grid->Rows; ++r)
        lines.push_back(std::min(ToAreaY(r * Grid->TileHeight), Picture.Bottom - 1));
    return lines;
}

// Out-of-range k, or no grid, gives an empty rect. Otherwise the tile's pixel rect is converted
// corner by corner, so neighbouring tiles share their edges exactly.
TRect TPreviewGeometry::TileArea(int k) const
{
    if (!Grid || k < 1 || k > Grid->Count())
        return Rect(0, 0, 0, 0);
    const TileCutter::TTilePosition position = TileCutter::TilePosition(*Grid, k);
    const TRect tile = TileCutter::TileRect(*Grid, position.Column, position.Row);
    return Rect(ToAreaX(tile.Left), ToAreaY(tile.Top), ToAreaX(tile.Right), ToAreaY(tile.Bottom));
}

TRect TPreviewGeometry::DroppedRight() const
{
    if (!Grid)
        return Rect(0, 0, 0, 0);
    // This is empty when the grid's right edge maps to Picture.Right, even if a few picture pixels
    // are left out.
    return Rect(ToAreaX(Grid->Columns * Grid->TileWidth), Picture.Top, Picture.Right, Picture.Bottom);
}

TRect TPreviewGeometry::DroppedBelow() const
{
    if (!Grid)
        return Rect(0, 0, 0, 0);
    // Left of the band on the right, so that no pixel is shaded twice.
    return Rect(Picture.Left, ToAreaY(Grid->Rows * Grid->TileHeight), ToAreaX(Grid->Columns * Grid->TileWidth),
                Picture.Bottom);
}

TRect TPreviewGeometry::BandRight() const
{
    // Pixels are left out even when they round to no column of the drawing.
    if (!Grid || EmptyRect(Picture) || Grid->Columns * Grid->TileWidth >= PictureWidth)
        return Rect(0, 0, 0, 0);
    TRect band = DroppedRight();
    // The band is widened leftwards to BandWidth. For a picture drawn over 10..310 whose grid ends
    // at area column 309, the band becomes 305..310. A band already wider keeps its own left edge,
    // and Picture.Left is the limit on a tiny drawing.
    band.Left = std::max(Picture.Left, std::min(band.Left, Picture.Right - BandWidth));
    return band;
}

TRect TPreviewGeometry::BandBelow() const
{
    TRect band = DroppedBelow();
    if (!Grid || EmptyRect(Picture) || Grid->Rows * Grid->TileHeight >= PictureHeight)
        return Rect(0, 0, 0, 0);
    band.Top = std::max(Picture.Top, std::min(band.Top, Picture.Bottom - BandWidth));
    // Left of the band on the right as it is drawn.
    const TRect right = BandRight();
    // The band below stops where the band on the right starts, so the corner is darkened once and
    // not twice.
    band.Right = EmptyRect(right) ? Picture.Right : right.Left;
    return band;
}

TPreviewGeometry ComputePreviewGeometry(int pictureWidth, int pictureHeight, int columns, int rows, int areaWidth,
                                        int areaHeight)
{
    TPreviewGeometry geometry;
    geometry.PictureWidth = pictureWidth;
    geometry.PictureHeight = pictureHeight;
    // With no picture or no area, Picture stays empty and Grid and Message stay unset.
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return geometry;
    // Scaled to the side that limits it, the other side rounded to the nearest pixel.
    const std::int64_t w = pictureWidth, h = pictureHeight, aw = areaWidth, ah = areaHeight;
    std::int64_t drawnWidth = aw, drawnHeight = ah;
    // This compares the two aspect ratios without division, in 64 bits so that the products cannot
    // overflow. For a 1000 × 500 picture in a 300 × 300 area, 300000 > 150000, so width limits and
    // the height becomes (300000 + 1000) / 2000 = 150, giving Picture (0, 75, 300, 225).
    if (w * ah <= h * aw)
        drawnWidth = std::max<std::int64_t>(1, (w * ah * 2 + h) / (2 * h));
    else
        drawnHeight = std::max<std::int64_t>(1, (h * aw * 2 + w) / (2 * w));
    const int left = int((aw - drawnWidth) / 2);
    const int top = int((ah - drawnHeight) / 2);
    geometry.Picture = Rect(left, top, left + int(drawnWidth), top + int(drawnHeight));
    // Only a grid finer than the picture is caught and turned into the message; any other
    // exception from ComputeGrid passes to the caller.
    try {
        geometry.Grid = TileCutter::ComputeGrid(pictureWidth, pictureHeight, columns, rows);
        geometry.Message = GridCaption(*geometry.Grid);
    } catch (const TileCutter::ETileTooSmall& error) {
        geometry.Message = error.Message();
    }
    return geometry;
}

std::string GridCaption(const TileCutter::TGrid& grid)
{
    // These are the picture pixels past the last full tile on each side; they feed the caption's
    // count of columns and lines outside the tiles.
    const int columnsLeft = grid.SourceWidth - grid.Columns * grid.TileWidth;
    const int rowsLeft = grid.SourceHeight - grid.Rows * grid.TileHeight;
    std::string left;
    if (columnsLeft > 0 && rowsLeft > 0)
        left = Counted(columnsLeft, "colonne") + " et " + Counted(rowsLeft, "ligne") + " de pixels hors des cases";
    else if (columnsLeft > 0)
        left = Counted(columnsLeft, "colonne") + " de pixels hors des cases";
    else if (rowsLeft > 0)
        left = Counted(rowsLeft, "ligne") + " de pixels hors des cases";
    else
        left = "aucun pixel hors des cases";
    return "Cases de " + std::to_string(grid.TileWidth) + " × " + std::to_string(grid.TileHeight) + " pixels ; " + left;
}

namespace {

std::string CaptionHead(bool written) { return written ? "Les cases ont été écrites dans " : "Les cases seront écrites dans "; }

std::string CaptionTail(int count)
{
    if (count <= 0)
        return "";
    // A count of 1 gives " (1.png)" and 80 gives " (1.png à 80.png)". A count of 0 or less, when
    // there is no grid, adds nothing.
    return count == 1 ? " (1.png)" : " (1.png à " + std::to_string(count) + ".png)";
}

} // namespace

std::string OutputCaption(const std::filesystem::path& folder, int count, bool written)
{
    return CaptionHead(written) + folder.string() + CaptionTail(count);
}

std::string FitOutputCaption(const std::filesystem::path& folder, int count, bool written, int width,
                             const std::function<int(const std::string&)>& measure)
{
    const std::string whole = OutputCaption(folder, count, written);
    if (measure(whole) <= width)
        return whole;
    // The folders between the root and the last one: the first i and the last j of them are
    // kept around "…", as many as fit, the nearest ones first when it comes to a choice.
    const std::string path = folder.string();
    const std::size_t lastSlash = path.find_last_of('/');
    // A path with no '/' after its root, such as "/out", has no middle folder to give way, so it
    // is returned whole even when too wide.
    if (lastSlash == std::string::npos || lastSlash == 0)
        return whole;
    const std::string last = path.substr(lastSlash);
    std::vector<std::string> parts;
    // This splits the path before its last '/' into folder names, and the test end > start drops
    // the empty name before the leading '/'. For "/srv/x/y/z/out" it gives srv, x, y, z, and last
    // is "/out".
    for (std::size_t start = 0; start < lastSlash;) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos || slash > lastSlash ? lastSlash : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    const int n = int(parts.size());
    const auto shortened = [&](int first, int lastOnes) {
        std::string text = CaptionHead(written);
        for (int k = 0; k < first; ++k)
            text += "/" + parts[std::size_t(k)];
        text += "/…";
        for (int k = n - lastOnes; k < n; ++k)
            text += "/" + parts[std::size_t(k)];
        return text + last + CaptionTail(count);
    };
    // The loop tries one folder fewer each round. Within a round, the splits with more trailing
    // folders are tried first: with four folders it tries "/…/x/y/z", then "/srv/…/y/z", and so
    // on. If nothing fits, "/…/out" is returned even when it is too wide.
    for (int kept = n - 1; kept > 0; --kept)
        for (int lastOnes = kept; lastOnes >= 0; --lastOnes)
            if (const std::string text = shortened(kept - lastOnes, lastOnes); measure(text) <= width)
                return text;
    return shortened(0, 0);
}

TPreviewPlace PlacePreview(const TRect& area, const TRect& main, int clientWidth, int clientHeight)
{
    // The client sizes that fit in each free part of the work area around the main window.
    const int gap = Margin;
    const int acrossArea = area.Right - area.Left - FrameAcross;
    const int downArea = area.Bottom - area.Top - FrameDown;
    // Each room is the client size that fits in a free part of the work area. It leaves the gap to
    // the main frame and subtracts the frame's own borders and title bar.
    const int roomRight = area.Right - (main.Right + gap) - FrameAcross;
    const int roomLeft = main.Left - gap - area.Left - FrameAcross;
    const int roomBelow = area.Bottom - (main.Bottom + gap) - FrameDown;
    // This keeps the top level with the main window unless the frame would pass the work area's
    // bottom. The std::max keeps clamp's upper bound from falling below its lower one when the
    // window is taller than the area.
    const auto besideTop = [&](int height) { return std::clamp(main.Top, area.Top, std::max(area.Top, area.Bottom - height - FrameDown)); };
    const auto alignedLeft = [&](int width) { return std::clamp(main.Left, area.Left, std::max(area.Left, area.Right - width - FrameAcross)); };
    const auto right = [&](int width, int height) { return TPreviewPlace{main.Right + gap, besideTop(height), width, height}; };
    const auto left = [&](int width, int height) {
        // The frame's right edge lands one gap left of the main frame, so the client width and
        // FrameAcross are both taken off.
        return TPreviewPlace{main.Left - gap - FrameAcross - width, besideTop(height), width, height};
    };
    const auto below = [&](int width, int height) { return TPreviewPlace{alignedLeft(width), main.Bottom + gap, width, height}; };

    // Example: with a 1920-wide area and the main frame at 100..1000, roomRight is 1920 - 1008 - 8
    // = 904 and roomLeft is 84, so the preview goes right, up to 904 wide.
    if (std::max(roomRight, roomLeft) >= MinimumWidth) {
        const int height = std::min(clientHeight, downArea);
        return roomRight >= roomLeft ? right(std::min(clientWidth, roomRight), height)
                                     : left(std::min(clientWidth, roomLeft), height);
    }
    if (roomBelow >= MinimumHeight)
        return below(std::min(clientWidth, acrossArea), std::min(clientHeight, roomBelow));
    // Smaller, in the largest free part beside or below.
    struct TCandidate {
        int Width, Height;
        std::function<TPreviewPlace(int, int)> Place;
    };
    const TCandidate candidates[] = {
        {std::min(clientWidth, roomRight), std::min(clientHeight, downArea), right},
        {std::min(clientWidth, roomLeft), std::min(clientHeight, downArea), left},
        {std::min(clientWidth, acrossArea), std::min(clientHeight, roomBelow), below},
    };
    const TCandidate* best = nullptr;
    // The strict > keeps the earlier candidate on equal areas, so right wins over left and left
    // over below.
    for (const TCandidate& candidate : candidates)
        if (candidate.Width >= SmallestWidth && candidate.Height >= SmallestHeight
            && (!best || std::int64_t(candidate.Width) * candidate.Height > std::int64_t(best->Width) * best->Height))
            best = &candidate;
    if (best)
        return best->Place(best->Width, best->Height);
    // A screen the main window nearly fills: against the screen's right edge, over it.
    const int width = std::min(clientWidth, acrossArea), height = std::min(clientHeight, downArea);
    // Only here can the preview overlap the main window. Its left edge is kept at least at
    // area.Left.
    return TPreviewPlace{std::max(area.Left, area.Right - width - FrameAcross), besideTop(height), width, height};
}

bool NumberFits(const TRect& tile, int textWidth, int textHeight)
{
    // The + 2 leaves one pixel on each side of the text.
    return textWidth + 2 <= tile.Right - tile.Left && textHeight <= tile.Bottom - tile.Top;
}

// TPreviewForm ----------------------------------------------------------------------------------

namespace {

// Tile k's area without the bands of pixels left out drawn over its edge, which stay hatched.
TRect TintArea(const TPreviewGeometry& geometry, int k)
{
    TRect tile = geometry.TileArea(k);
    const TRect right = geometry.BandRight(), below = geometry.BandBelow();
    // Both bands are checked, so a tile in the last column or row leaves the hatching over its
    // edge visible.
    if (!EmptyRect(right))
        tile.Right = std::min(tile.Right, right.Left);
    if (!EmptyRect(below))
        tile.Bottom = std::min(tile.Bottom, below.Top);
    return tile;
}

} // namespace

TPreviewForm::TPreviewForm()
{
    using namespace Platform;
    SetName("PreviewForm");
    SetCaption("Aperçu");
    SetColor(clBtnFace);
    SetFont("Tahoma", 11);
    SetClientWidth(560);
    SetClientHeight(480);
    // Both bitmaps are 32-bit because Mix and DrawBands write their rows directly, four bytes per
    // pixel.
    fThumbnail.SetPixelFormat(TPixelFormat::pf32bit);
    fFrame.SetPixelFormat(TPixelFormat::pf32bit);

    PaintBox1 = NewComponent<TPaintBox>();
    PaintBox1->SetName("PaintBox1");
    PaintBox1->OnPaint = [this](TObject* sender) { PaintBox1Paint(sender); };

    Label1 = NewComponent<TLabel>();
    Label1->SetName("Label1");
    Label1->SetWordWrap(true);
    Label1->SetCaption("");
    Label2 = NewComponent<TLabel>();
    Label2->SetName("Label2");
    // Until SetOutputFolder is called, the caption shows the default folder made absolute, with no
    // tile range.
    Label2->SetCaption(OutputCaption(std::filesystem::absolute(fFolder), 0));

    OnResize = [this](TObject*) { Layout(); };
    // Layout runs last because it reads the labels and the paint box created above.
    Layout();
}

void TPreviewForm::ShowPicture(const Imaging::TPngImage& picture, const Platform::TForm& nextTo)
{
    fPicture = &picture;
    // The thumbnail is redrawn even if the new picture fits at the same size as the old one.
    fThumbnailStale = true;
    fTinted.clear();
    // Placement happens once, on the first showing. Later pictures keep the place and size the
    // user may have changed.
    if (!Visible() && !fPlaced) {
        const TPreviewPlace place = PlacePreview(nextTo.WorkArea(), nextTo.FrameRect(), ClientWidth(), ClientHeight());
        SetClientWidth(place.ClientWidth);
        SetClientHeight(place.ClientHeight);
        SetLeft(place.Left);
        SetTop(place.Top);
        fPlaced = true;
    }
    Layout();
    if (!Visible())
        ShowInactive();
}

void TPreviewForm::SetGrid(int columns, int rows)
{
    fColumns = columns;
    fRows = rows;
    fTinted.clear();
    Layout();
}

void TPreviewForm::SetOutputFolder(const std::filesystem::path& folder)
{
    fFolder = folder;
    Layout();
}

void TPreviewForm::TileWritten(int k)
{
    if (!fGeometry.Grid || k < 1 || k > fGeometry.Grid->Count())
        return;
    // The tint list is sized lazily to the grid's tile count. Tiles written earlier keep their
    // flag, and new entries start untinted.
    fTinted.resize(std::size_t(fGeometry.Grid->Count()), false);
    const bool wasAllWritten = AllWritten();
    fTinted[std::size_t(k - 1)] = true;
    // Only this tile is tinted in fFrame, which is cheaper than composing the whole frame again.
    Mix(fFrame, TintArea(fGeometry, k), TintColor, 128);
    // The lines around the tile stay on top of the tint.
    const TileCutter::TTilePosition position = TileCutter::TilePosition(*fGeometry.Grid, k);
    const std::vector<int> columns = fGeometry.ColumnLines();
    const std::vector<int> rows = fGeometry.RowLines();
    // ColumnLines has Columns + 1 entries and RowLines has Rows + 1, so the entry after the tile's
    // column or row always exists.
    const int left = columns[std::size_t(position.Column)], right = columns[std::size_t(position.Column) + 1];
    const int top = rows[std::size_t(position.Row)], bottom = rows[std::size_t(position.Row) + 1];
    Platform::TCanvas& canvas = fFrame.Canvas();
    canvas.SetBrushColor(LineColor);
    canvas.FillRect(Rect(left, top, right + 1, top + 1));
    canvas.FillRect(Rect(left, bottom, right + 1, bottom + 1));
    canvas.FillRect(Rect(left, top, left + 1, bottom + 1));
    canvas.FillRect(Rect(right, top, right + 1, bottom + 1));
    // The caption is rebuilt only when the last tile turns it from "seront" to "ont été".
    if (AllWritten() != wasAllWritten)
        UpdateOutputCaption();
    PaintBox1->Invalidate();
}

bool TPreviewForm::AllWritten() const
{
    // Before any tile is written the list is empty, so the answer is false even when the grid has
    // tiles.
    return fGeometry.Grid && !fTinted.empty() && std::all_of(fTinted.begin(), fTinted.end(), [](bool tinted) { return tinted; });
}

void TPreviewForm::ClearTints()
{
    // With nothing tinted, the caption and frame are already right, so nothing is redrawn.
    if (fTinted.empty())
        return;
    fTinted.clear();
    UpdateOutputCaption();
    ComposeFrame();
}

// Tiles past the list's size have never been written since it was last cleared, so they read as
// untinted.
bool TPreviewForm::Tinted(int k) const { return k >= 1 && std::size_t(k) <= fTinted.size() && fTinted[std::size_t(k - 1)]; }

void TPreviewForm::Layout()
{
    const int pictureWidth = fPicture && fPicture->HeaderPresent() ? fPicture->Width() : 0;
    const int pictureHeight = fPicture && fPicture->HeaderPresent() ? fPicture->Height() : 0;
    // The captions first, each as wide as the window: the grid's wraps onto more lines when it
    // must, the folder's path is shortened in its middle. What remains above is the drawing.
    const int width = std::max(1, ClientWidth() - 2 * Margin);
    Label1->SetWidth(width);
    // The message depends only on the picture and the grid, not on the area, so a 1 × 1 area is
    // enough for the caption. The width is set before this so the word wrap gives Label1 its real
    // height.
    Label1->SetCaption(fPicture ? ComputePreviewGeometry(pictureWidth, pictureHeight, fColumns, fRows, 1, 1).Message : "");
    // Label2 starts one caption line below where Label1 ends. For a Label1 40 high and a Label2 16
    // high, that is 40 + 20 - 16 = 44 below Label1's top, and never less than 20.
    const int firstCaption = std::max(CaptionLine, Label1->Height() + CaptionLine - Label2->Height());
    const int height = std::max(1, ClientHeight() - 2 * Margin - firstCaption - CaptionLine);
    PaintBox1->SetBounds(Margin, Margin, width, height);
    Label1->SetLeft(Margin);
    Label1->SetTop(Margin + height + CaptionGap);
    Label2->SetLeft(Margin);
    Label2->SetTop(Label1->Top() + firstCaption);

    const TPreviewGeometry geometry = ComputePreviewGeometry(pictureWidth, pictureHeight, fColumns, fRows, width, height);
    const bool newThumbnail = geometry.Picture.Right - geometry.Picture.Left != fThumbnail.Width()
                              || geometry.Picture.Bottom - geometry.Picture.Top != fThumbnail.Height()
                              || fThumbnailStale;
    // fGeometry must be set before the calls below, because each of them reads it.
    fGeometry = geometry;
    UpdateOutputCaption();
    if (newThumbnail)
        RenderThumbnail();
    ComposeFrame();
}

void TPreviewForm::UpdateOutputCaption()
{
    const int count = fGeometry.Grid ? fGeometry.Grid->Count() : 0;
    Label2->SetCaption(FitOutputCaption(std::filesystem::absolute(fFolder), count, AllWritten(),
                                        std::max(1, ClientWidth() - 2 * Margin),
                                        [this](const std::string& text) { return Label2->TextWidth(text); }));
}

void TPreviewForm::RenderThumbnail()
{
    fThumbnailStale = false;
    const int width = fGeometry.Picture.Right - fGeometry.Picture.Left;
    const int height = fGeometry.Picture.Bottom - fGeometry.Picture.Top;
    // The size is set even when the picture is empty, so ComposeFrame sees a width of 0 and copies
    // nothing.
    fThumbnail.SetSize(std::max(width, 0), std::max(height, 0));
    if (width <= 0 || height <= 0 || !fPicture)
        return;
    Platform::TCanvas& canvas = fThumbnail.Canvas();
    for (int y = 0; y < height; y += Square)
        for (int x = 0; x < width; x += Square) {
            // Squares alternate by the parity of their grid position: the square at (8, 0) is (1 +
            // 0) % 2 = 1, so dark. Squares at the right and bottom edges are cut short.
            canvas.SetBrushColor(((x / Square + y / Square) % 2) == 0 ? LightSquare : DarkSquare);
            canvas.FillRect(Rect(x, y, std::min(x + Square, width), std::min(y + Square, height)));
        }
    fPicture->Draw(canvas, Rect(0, 0, width, height));
}

void TPreviewForm::ComposeFrame()
{
    const int width = PaintBox1->Width();
    const int height = PaintBox1->Height();
    fFrame.SetSize(width, height);
    Platform::TCanvas& canvas = fFrame.Canvas();
    canvas.SetBrushColor(Color());
    canvas.FillRect(Rect(0, 0, width, height));
    const TRect& picture = fGeometry.Picture;
    if (!EmptyRect(picture) && fThumbnail.Width() > 0)
        canvas.CopyRect(picture, fThumbnail.Canvas(), Rect(0, 0, fThumbnail.Width(), fThumbnail.Height()));
    if (!fGeometry.Grid) {
        PaintBox1->Invalidate();
        return;
    }
    // The order matters: tints and bands go over the picture, and the lines come last so they stay
    // on top of both.
    for (std::size_t k = 1; k <= fTinted.size(); ++k)
        if (fTinted[k - 1])
            Mix(fFrame, TintArea(fGeometry, int(k)), TintColor, 128);
    DrawBands();
    canvas.SetBrushColor(LineColor);
    const std::vector<int> columns = fGeometry.ColumnLines();
    const std::vector<int> rows = fGeometry.RowLines();
    for (const int x : columns)
        canvas.FillRect(Rect(x, picture.Top, x + 1, rows.back() + 1));
    for (const int y : rows)
        canvas.FillRect(Rect(picture.Left, y, columns.back() + 1, y + 1));
    PaintBox1->Invalidate();
}

void TPreviewForm::DrawBands()
{
    // Darkened, with dark diagonal hatching every 4 pixels.
    for (const TRect& band : {fGeometry.BandRight(), fGeometry.BandBelow()}) {
        if (EmptyRect(band))
            continue;
        // The band is darkened to half, then every pixel with (x + y) % 4 == 0 is set to black,
        // which draws diagonals four pixels apart.
        Mix(fFrame, band, Platform::clBlack, 128);
        for (int y = band.Top; y < band.Bottom; ++y) {
            std::uint8_t* pixel = fFrame.ScanLine(y) + std::size_t(band.Left) * 4;
            for (int x = band.Left; x < band.Right; ++x, pixel += 4)
                if ((x + y) % 4 == 0)
                    pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
}

void TPreviewForm::PaintBox1Paint(Platform::TObject*)
{
    Platform::TPaintCanvas& canvas = PaintBox1->Canvas();
    // The numbers are written at paint time over the copied frame, so Frame() never contains them.
    canvas.Draw(0, 0, fFrame);
    if (!fGeometry.Grid)
        return;
    // The numbers, white on a dark shadow so that they read on any picture.
    const int count = fGeometry.Grid->Count();
    for (int k = 1; k <= count; ++k) {
        const TRect tile = fGeometry.TileArea(k);
        const std::string number = std::to_string(k);
        const int textWidth = canvas.TextWidth(number);
        const int textHeight = canvas.TextHeight(number);
        if (!NumberFits(tile, textWidth, textHeight))
            continue;
        // The text is centred in the tile: a tile from 100 to 140 with text 14 wide puts it at
        // (240 - 14) / 2 = 113. The black copy one pixel down and right is the shadow.
        const int x = (tile.Left + tile.Right - textWidth) / 2;
        const int y = (tile.Top + tile.Bottom - textHeight) / 2;
        canvas.SetFontColor(Platform::clBlack);
        canvas.TextOut(x + 1, y + 1, number);
        canvas.SetFontColor(Platform::clWhite);
        canvas.TextOut(x, y, number);
    }
}

} // namespace Carrelix
