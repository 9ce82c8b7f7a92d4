#include "TileCutter/Commands/Assemble.h"

#include "TileCutter/Encoders/TileFormats.h"
#include "TileCutter/Pixels/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileList.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/PngRowWriter.h"
#include "Imaging/PNGImage/StoreRows.h"
#include "Platform/Classes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <span>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace TileCutter {

using Imaging::TPngImage;
using Platform::TRect;

namespace {

// A tile in whichever format of the table its first bytes say (PNG when none does): exactly
// the pixels written, or the format's reason why not.
std::unique_ptr<TPngImage> ReadTile(const std::filesystem::path& path)
{
    std::array<std::uint8_t, 16> head{};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    const std::span<const std::uint8_t> read(head.data(), std::size_t(std::max<std::streamsize>(file.gcount(), 0)));
    for (const TTileEncoder* format : TileFormats())
        if (format->Recognises(read))
            return format->ReadBack(path);
    return PngFormat().ReadBack(path);
}

// Rows of the picture written at a time: a band of the picture's width.
constexpr int BandRows = 64;

struct TSpan {
    int Start = 0, End = 0;   // pixels, end exclusive
};

// The grid a list describes: the span of every column and row, and the entry of each place.
struct TListedGrid {
    std::vector<TSpan> Columns, Rows;            // index column - 1, row - 1
    std::vector<const TTileListEntry*> Entries;   // column-major like the numbers
    int Width = 0, Height = 0;
    const TTileListEntry& At(int column, int row) const
    {
        return *Entries[std::size_t(column) * Rows.size() + std::size_t(row)];
    }
};

// The spans of columns (or rows) must start at 0 and follow one another without a gap, their
// starts and ends never going back (a span may end where the one before it ends: a last narrow
// column lies within its neighbour's overlap).
void CheckSpans(const std::vector<TSpan>& spans, const std::filesystem::path& list, bool across,
                const TListedGrid& grid)
{
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const int reached = i == 0 ? 0 : spans[i - 1].End;
        if (spans[i].Start > reached) {
            // The first pixel no span holds, on the first column or row of the other direction.
            const int other = across ? grid.Rows.front().Start : grid.Columns.front().Start;
            throw EAssembleError(across ? Messages::TileListHole(list, reached, other)
                                        : Messages::TileListHole(list, other, reached));
        }
        if (i > 0 && (spans[i].Start < spans[i - 1].Start || spans[i].End < spans[i - 1].End)) {
            const auto& before = across ? grid.At(int(i) - 1, 0) : grid.At(0, int(i) - 1);
            const auto& entry = across ? grid.At(int(i), 0) : grid.At(0, int(i));
            throw EAssembleError(Messages::TileListGoesBack(list, before.File, entry.File, across));
        }
    }
}

TListedGrid ListedGrid(const std::vector<TTileListEntry>& entries, const std::filesystem::path& list)
{
    TListedGrid grid;
    std::map<std::pair<int, int>, const TTileListEntry*> places;   // by column, then row
    int columns = 0, rows = 0;
    for (const auto& entry : entries) {
        if (!places.emplace(std::pair(entry.Column, entry.Row), &entry).second)
            throw EAssembleError(Messages::TileListSamePlace(list, entry.Column, entry.Row));
        columns = std::max(columns, entry.Column);
        rows = std::max(rows, entry.Row);
    }
    std::vector<std::optional<TSpan>> columnSpans(static_cast<std::size_t>(columns)), rowSpans(static_cast<std::size_t>(rows));
    // The tile that gave each column and row its span: a tile that disagrees is named with it,
    // since either of the two may be the one altered.
    std::vector<const TTileListEntry*> columnBy(std::size_t(columns), nullptr), rowBy(std::size_t(rows), nullptr);
    for (const auto& entry : entries) {
        const TSpan across{entry.Held.Left, entry.Held.Right}, down{entry.Held.Top, entry.Held.Bottom};
        auto& column = columnSpans[std::size_t(entry.Column - 1)];
        auto& row = rowSpans[std::size_t(entry.Row - 1)];
        if (column && (column->Start != across.Start || column->End != across.End))
            throw EAssembleError(
                Messages::TileListNotAGrid(list, columnBy[std::size_t(entry.Column - 1)]->File, entry.File, true));
        if (row && (row->Start != down.Start || row->End != down.End))
            throw EAssembleError(
                Messages::TileListNotAGrid(list, rowBy[std::size_t(entry.Row - 1)]->File, entry.File, false));
        if (!column) {
            column = across;
            columnBy[std::size_t(entry.Column - 1)] = &entry;
        }
        if (!row) {
            row = down;
            rowBy[std::size_t(entry.Row - 1)] = &entry;
        }
    }
    // A place without a tile is a hole at its column's and row's first pixel (where a whole
    // column or row is missing: just after the one before it). Found within entries + 1 steps.
    if (std::int64_t(columns) * rows != std::int64_t(places.size())) {
        const auto start = [](const std::vector<std::optional<TSpan>>& spans, int i) {
            for (int j = i; j >= 0; --j)
                if (spans[std::size_t(j)])
                    return j == i ? spans[std::size_t(j)]->Start : spans[std::size_t(j)]->End;
            return 0;
        };
        for (int c = 1; c <= columns; ++c)
            for (int r = 1; r <= rows; ++r)
                if (!places.count(std::pair(c, r)))
                    throw EAssembleError(Messages::TileListHole(list, start(columnSpans, c - 1), start(rowSpans, r - 1)));
    }
    for (const auto& [place, entry] : places)
        grid.Entries.push_back(entry);
    for (const auto& span : columnSpans)
        grid.Columns.push_back(*span);
    for (const auto& span : rowSpans)
        grid.Rows.push_back(*span);
    CheckSpans(grid.Columns, list, true, grid);
    CheckSpans(grid.Rows, list, false, grid);
    grid.Width = grid.Columns.back().End;
    grid.Height = grid.Rows.back().End;
    return grid;
}

// A tile read from its file, with where it lies.
struct TLoadedTile {
    std::filesystem::path Path;
    TRect Held;
    std::unique_ptr<TPngImage> Image;
};

// The first pixel of the rectangle (in picture coordinates) on which the two tiles' stores
// differ in any plane; none when they agree.
std::optional<Platform::TPoint> FirstDifference(const TLoadedTile& a, const TLoadedTile& b, const TRect& shared)
{
    const auto& ha = a.Image->Header();
    const auto& hb = b.Image->Header();
    const int depth = ha.StorageDepth();
    const int extraBytes = ha.ExtraImageData() ? (depth == 24 ? 3 : 1) : 0;
    for (int y = shared.Top; y < shared.Bottom; ++y) {
        const int ya = y - a.Held.Top, yb = y - b.Held.Top;
        const std::uint8_t* mainA = ha.ScanlineOf(ya);
        const std::uint8_t* mainB = hb.ScanlineOf(yb);
        const std::uint8_t* alphaA = ha.ImageAlpha() ? ha.AlphaScanlineOf(ya) : nullptr;
        const std::uint8_t* alphaB = hb.ImageAlpha() ? hb.AlphaScanlineOf(yb) : nullptr;
        const std::uint8_t* extraA = extraBytes ? ha.ExtraScanlineOf(ya) : nullptr;
        const std::uint8_t* extraB = extraBytes ? hb.ExtraScanlineOf(yb) : nullptr;
        for (int x = shared.Left; x < shared.Right; ++x) {
            const int xa = x - a.Held.Left, xb = x - b.Held.Left;
            bool same = Imaging::StoredValue(mainA, xa, depth) == Imaging::StoredValue(mainB, xb, depth);
            if (same && alphaA && alphaB)
                same = alphaA[xa] == alphaB[xb];
            if (same && extraA && extraB)
                same = std::memcmp(extraA + std::size_t(xa) * std::size_t(extraBytes),
                                   extraB + std::size_t(xb) * std::size_t(extraBytes), std::size_t(extraBytes)) == 0;
            if (!same)
                return Platform::TPoint{x, y};
        }
    }
    return std::nullopt;
}

std::optional<TRect> Intersection(const TRect& a, const TRect& b)
{
    const TRect shared = Platform::Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                                        std::min(a.Bottom, b.Bottom));
    if (shared.Left >= shared.Right || shared.Top >= shared.Bottom)
        return std::nullopt;
    return shared;
}

// Copies rows [top, bottom) of the picture from the tile into the band, whose row 0 is picture
// row bandTop.
void CopyIntoBand(const TLoadedTile& tile, TPngImage& band, int bandTop, int top, int bottom)
{
    const TRect& held = tile.Held;
    const int width = held.Width();
    TPngImage& image = *tile.Image;
    band.Canvas().SetCopyMode(Platform::SRCCOPY);
    band.Canvas().CopyRect(Platform::Rect(held.Left, top - bandTop, held.Right, bottom - bandTop), image.Canvas(),
                           Platform::Rect(0, top - held.Top, width, bottom - held.Top));
    const auto& from = image.Header();
    const auto& to = band.Header();
    const int depth = from.StorageDepth();
    const std::size_t extraBytes = depth == 24 ? 3 : 1;
    for (int y = top; y < bottom; ++y) {
        if (from.ExtraImageData() && to.ExtraImageData())
            std::memcpy(to.ExtraScanlineOf(y - bandTop) + std::size_t(held.Left) * extraBytes,
                        from.ExtraScanlineOf(y - held.Top), std::size_t(width) * extraBytes);
        if (from.ImageAlpha() && to.ImageAlpha())
            std::memcpy(to.AlphaScanlineOf(y - bandTop) + held.Left, from.AlphaScanlineOf(y - held.Top),
                        std::size_t(width));
    }
}

// Sets pixel x of a row of the main plane of the given storage depth to a stored value.
void SetStoredValue(std::uint8_t* row, int x, int depth, std::uint32_t value)
{
    switch (depth) {
    case 24: {
        std::uint8_t* p = row + std::size_t(x) * 3;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value >> 16);
        return;
    }
    case 8: row[x] = std::uint8_t(value); return;
    default: {
        const int bit = x * depth;
        const int shift = 8 - depth - (bit & 7);
        const unsigned mask = ((1u << depth) - 1u) << shift;
        row[bit >> 3] = std::uint8_t((row[bit >> 3] & ~mask) | ((value << shift) & mask));
        return;
    }
    }
}

// Makes rows [top, bottom) of a tile left out fully transparent in the band, whose row 0 is
// picture row bandTop: alpha 0 (and colour 0) where the picture has an alpha plane, else the
// palette index `transparent`.
void ClearIntoBand(const TRect& held, TPngImage& band, int bandTop, int top, int bottom, std::uint32_t transparent)
{
    const auto& to = band.Header();
    const int depth = to.StorageDepth();
    const std::size_t extraBytes = depth == 24 ? 3 : 1;
    const std::uint32_t value = to.ImageAlpha() ? 0 : transparent;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* main = to.ScanlineOf(y - bandTop);
        for (int x = held.Left; x < held.Right; ++x)
            SetStoredValue(main, x, depth, value);
        if (to.ImageAlpha())
            std::memset(to.AlphaScanlineOf(y - bandTop) + held.Left, 0, std::size_t(held.Width()));
        if (to.ExtraImageData())
            std::memset(to.ExtraScanlineOf(y - bandTop) + std::size_t(held.Left) * extraBytes, 0,
                        std::size_t(held.Width()) * extraBytes);
    }
}

// The transparency chunk of the tiles, for the picture written from them.
void CopyTransparency(const TPngImage& from, TPngImage& to)
{
    const auto* trns = from.Chunks().FindChunk<Imaging::TChunktRNS>();
    if (!trns)
        return;
    auto* copy = to.Chunks().FindChunk<Imaging::TChunktRNS>();
    if (!copy)
        copy = &to.Chunks().Add<Imaging::TChunktRNS>();
    copy->ResizeData(trns->DataSize());
    copy->PaletteValues = trns->PaletteValues;
    copy->SetBitTransparency(trns->BitTransparency());
}

// Both tiles have the same colour type, bit depth, palette and transparency, so that one
// picture can hold the pixels of both as their files give them.
bool SameType(const TPngImage& a, const TPngImage& b)
{
    const auto& ha = a.Header();
    const auto& hb = b.Header();
    if (ha.ColorType() != hb.ColorType() || ha.BitDepth() != hb.BitDepth())
        return false;
    const auto* pa = a.Chunks().FindChunk<Imaging::TChunkPLTE>();
    const auto* pb = b.Chunks().FindChunk<Imaging::TChunkPLTE>();
    if (ha.ColorType() == Imaging::COLOR_PALETTE) {
        if (!pa || !pb || pa->Count() != pb->Count())
            return false;
        for (int i = 0; i < pa->Count(); ++i) {
            const auto ca = pa->Item(std::uint8_t(i)), cb = pb->Item(std::uint8_t(i));
            if (ca.rgbRed != cb.rgbRed || ca.rgbGreen != cb.rgbGreen || ca.rgbBlue != cb.rgbBlue)
                return false;
        }
    }
    const auto* ta = a.Chunks().FindChunk<Imaging::TChunktRNS>();
    const auto* tb = b.Chunks().FindChunk<Imaging::TChunktRNS>();
    if (!ta || !tb)
        return !ta && !tb;
    return ta->DataSize() == tb->DataSize() &&
           std::equal(ta->PaletteValues.begin(), ta->PaletteValues.begin() + ta->DataSize(), tb->PaletteValues.begin());
}

class TAssembler {
public:
    TAssembler(const std::filesystem::path& folder, const TCutOptions& options)
        : fFolder(folder), fList(folder / TileListName), fOptions(options), fEntries(ReadTileList(folder)),
          fGrid(ListedGrid(fEntries, fList))
    {
    }

    // The picture must not replace what it is made from: the list or a listed tile, whatever
    // the name it is given by (a link, "..", another hard link).
    void CheckOutput(const std::filesystem::path& output) const
    {
        std::vector<std::filesystem::path> read{fList};
        for (const TTileListEntry& entry : fEntries)
            if (!entry.File.empty())
                read.push_back(fFolder / entry.File);
        if (const int k = InputAmongTiles(output, read))
            throw EInputIsOutput(Messages::OutputIsAnInput(output, read[std::size_t(k - 1)]));
    }

    void Write(const std::filesystem::path& output, const TProgress& progress)
    {
        const int rows = int(fGrid.Rows.size());
        // Never into the old file, whatever fails or stops the process before the end: a new
        // file takes the name once complete (a picture with other names keeps its bytes under
        // them). A folder where no file can be made refuses it here, before any tile is read.
        const std::unique_ptr<Platform::TSafeFileStream> file = OpenOutput(output);
        std::unique_ptr<Imaging::TPngRowWriter> writer;
        int written = 0;   // picture rows written
        Describe();
        for (int r = 0; r < rows; ++r) {
            LoadRow(r);
            if (!writer) {
                // The first tile gives the picture's type; its description is every tile's.
                fModel = fDescription->MakeBand(1, fGrid.Width);
                CopyTransparency(*fFirst.Image, *fModel);
                ApplyTileOptions(*fModel, fOptions);
                writer = std::make_unique<Imaging::TPngRowWriter>(*file, *fModel, std::uint32_t(fGrid.Height));
            }
            const int bottom = fGrid.Rows[std::size_t(r)].End;
            while (written < bottom) {
                const int count = std::min(BandRows, bottom - written);
                TPngImage& band = Band(count);
                for (int c = 0; c < int(fGrid.Columns.size()); ++c)
                    if (const TTileListEntry& entry = fGrid.At(c, r); entry.File.empty())
                        ClearIntoBand(entry.Held, band, written, written, written + count, fTransparentIndex);
                for (const TLoadedTile& tile : fLoaded.back())
                    CopyIntoBand(tile, band, written, written, written + count);
                writer->WriteRows(band, count);
                written += count;
            }
            DropRowsAbove(r + 1 < rows ? fGrid.Rows[std::size_t(r + 1)].Start : fGrid.Height);
            if (progress)
                progress(r + 1, rows);
        }
        writer->Finish();
        file->Commit();
    }

private:
    // The new file that replaces the output once complete. Where none can be made beside an old
    // picture that could be written (a folder closed to new files), the reason why it is not
    // written in place follows the system's.
    static std::unique_ptr<Platform::TSafeFileStream> OpenOutput(const std::filesystem::path& output)
    {
        try {
            return std::make_unique<Platform::TSafeFileStream>(output, Platform::TReplaceRule::rrDocument, false);
        } catch (const Platform::EFCreateError& failure) {
            const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
            std::error_code error;
            if (std::filesystem::is_regular_file(output, error) && ::access(output.c_str(), W_OK) == 0 &&
                ::access(folder.c_str(), W_OK) != 0)
                throw EAssembleError(failure.Message() + "\n" + Messages::OutputNotInPlace(output, folder));
            throw;
        }
    }

    // The first tile written gives the picture's type: every tile's. Tiles left out (listed
    // without a file: fully transparent) need a type that can be transparent.
    void Describe()
    {
        const auto first = std::find_if(fEntries.begin(), fEntries.end(),
                                        [](const TTileListEntry& entry) { return !entry.File.empty(); });
        if (first == fEntries.end())
            throw EAssembleError(Messages::TileListAllLeftOut(fList));
        fFirst.Path = fFolder / first->File;
        fFirst.Image = Read(fFirst.Path, *first);
        fFirst.Held = first->Held;
        fDescription.emplace(*fFirst.Image);
        if (std::none_of(fEntries.begin(), fEntries.end(), [](const TTileListEntry& entry) { return entry.File.empty(); }))
            return;
        const auto& header = fFirst.Image->Header();
        if (header.ImageAlpha())
            return;
        if (header.ColorType() == Imaging::COLOR_PALETTE)
            if (const auto* trns = fFirst.Image->Chunks().FindChunk<Imaging::TChunktRNS>())
                for (std::uint32_t i = 0; i < trns->DataSize(); ++i)
                    if (trns->PaletteValues[i] == 0) {
                        fTransparentIndex = i;
                        return;
                    }
        throw EAssembleError(Messages::LeftOutNotTransparent(fList));
    }

    // Reads the tiles of grid row r, checking each against the first tile's description and
    // against every tile held that it overlaps. Tiles left out are not read.
    void LoadRow(int r)
    {
        std::vector<TLoadedTile> row;
        for (int c = 0; c < int(fGrid.Columns.size()); ++c) {
            const TTileListEntry& entry = fGrid.At(c, r);
            if (entry.File.empty())
                continue;
            TLoadedTile tile{fFolder / entry.File, entry.Held, nullptr};
            tile.Image = Read(tile.Path, entry);
            if (!SameType(*fFirst.Image, *tile.Image))
                throw EAssembleError(Messages::TileWrongType(tile.Path, fFirst.Path));
            const auto check = [&tile](const TLoadedTile& other) {
                if (const auto shared = Intersection(tile.Held, other.Held))
                    if (const auto at = FirstDifference(tile, other, *shared))
                        throw EAssembleError(Messages::TilesDisagree(tile.Path, other.Path, at->X, at->Y));
            };
            for (const auto& held : fLoaded)
                std::for_each(held.begin(), held.end(), check);
            std::for_each(row.begin(), row.end(), check);
            row.push_back(std::move(tile));
        }
        fLoaded.push_back(std::move(row));
    }

    std::unique_ptr<TPngImage> Read(const std::filesystem::path& path, const TTileListEntry& entry) const
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            throw EAssembleError(Messages::TileMissing(path));
        std::unique_ptr<TPngImage> image;
        try {
            image = ReadTile(path);
        } catch (const Platform::Exception& failure) {
            throw EAssembleError(Messages::TileUnreadable(path, failure.Message()));
        }
        if (image->Width() != entry.Held.Width() || image->Height() != entry.Held.Height())
            throw EAssembleError(
                Messages::TileWrongSize(path, image->Width(), image->Height(), entry.Held.Width(), entry.Held.Height()));
        return image;
    }

    // Rows of tiles that end above `top` overlap no later row: they go.
    void DropRowsAbove(int top)
    {
        // A row whose tiles were all left out holds nothing.
        while (!fLoaded.empty() && (fLoaded.front().empty() || fLoaded.front().front().Held.Bottom <= top))
            fLoaded.pop_front();
    }

    // A band of count rows; the last one made is taken again when its height fits (every pixel
    // of it is copied anew from the tiles).
    TPngImage& Band(int count)
    {
        if (!fBand || int(fBand->Header().Height()) != count) {
            fBand.reset();
            fBand = fDescription->MakeBand(count, fGrid.Width);
        }
        return *fBand;
    }

    std::filesystem::path fFolder, fList;
    const TCutOptions& fOptions;
    std::vector<TTileListEntry> fEntries;
    TListedGrid fGrid;
    std::optional<TTileSource> fDescription;   // of the first tile, whose copy fFirst keeps
    TLoadedTile fFirst;
    std::uint32_t fTransparentIndex = 0;   // a palette index of alpha 0, for tiles left out
    std::deque<std::vector<TLoadedTile>> fLoaded;   // rows of tiles held, top first
    std::unique_ptr<TPngImage> fModel, fBand;
};

} // namespace

void AssembleTiles(const std::filesystem::path& folder, const std::filesystem::path& output,
                   const TCutOptions& options, const TProgress& progress)
{
    TAssembler assembler(folder, options);
    assembler.CheckOutput(output);
    assembler.Write(output, progress);
}

} // namespace TileCutter
