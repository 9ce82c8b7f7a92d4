// Loads arbitrary bytes as a PNG. A component error is an expected outcome; anything else (a
// crash, a sanitizer report, a hang, a runaway allocation) is a bug. The bytes are loaded twice:
// from memory and from a stream that, like a pipe, knows neither its size nor its position;
// what loads from memory must load from the pipe as well. When the bytes load, text chunks
// made of the input are added, the image is saved, loaded again (from a pipe) and drawn into
// a small bitmap, and the added text must come back unchanged. A third load reads the rows one
// by one (as the banded cut reads): it must succeed where the whole load does, give its rows in
// order, and give each row the bytes the whole load stores. What loaded is also saved as a
// file, in place of the previous input's, and read back (SaveThroughFileReplace). Where the
// component has two inflaters, a load with the other one (zlib) must end alike: loaded or
// failed with the same error and text, and the same pixels stored either way.
#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Graphics.h"
#include "Support/PipeStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include <unistd.h>

namespace {

// Saving or drawing a huge image of zeros proves nothing and takes long: stop at 4 megapixels.
constexpr std::int64_t MaxPixelsToReencode = 4'000'000;

// The text of the last text chunk (by class, compressed ones too) with the given keyword.
const Imaging::TChunktEXt* LastText(const Imaging::TPngImage& image, const std::string& keyword)
{
    const Imaging::TChunktEXt* found = nullptr;
    for (std::uint32_t i = 0; i < image.Chunks().Count(); ++i)
        if (const auto* text = dynamic_cast<const Imaging::TChunktEXt*>(image.Chunks().Item(i)))
            if (text->Keyword() == keyword && text->GetName() == Imaging::TChunktEXt::ClassChunkName)
                found = text;
    return found;
}

// A load row by row (TPngRowReader, as the banded cut reads), each plane of each row in a buffer
// of its own (one scratch row for all when the picture is too large to keep).
class TRowByRowLoad {
public:
    // Reads the stream; false when the reading raises a component error.
    bool Read(Imaging::TPngImage& image, Platform::TStream& stream)
    {
        try {
            Imaging::TPngRowReader reader(image, stream);
            if (reader.Interlaced()) {
                reader.ReadImage();
            } else {
                const auto& header = image.Header();
                if (header.ImageData() != nullptr)
                    std::abort();   // no store unless asked for
                fKeepRows = std::int64_t(header.Width()) * header.Height() <= MaxPixelsToReencode;
                fRowBytes = std::size_t(std::max(header.BytesPerRow(), 1));
                fWidth = std::max<std::size_t>(header.Width(), 1);
                for (;;) {
                    // Rows come once each, top to bottom, and only rows of the picture.
                    const int y = reader.NextRow();
                    if (y != int(fRows.size() + fScratchRows) || std::uint32_t(y) > header.Height())
                        std::abort();
                    TRow& row = fKeepRows ? fRows.emplace_back() : fScratch;
                    row.Main.assign(fRowBytes, 0);
                    row.Extra.assign(fRowBytes, 0);
                    row.Alpha.assign(fWidth, 0);
                    row.KeyMarks.assign(fWidth, 0);
                    if (!reader.ReadRow({row.Main.data(), row.Alpha.data(), row.Extra.data(), row.KeyMarks.data()})) {
                        if (fKeepRows)
                            fRows.pop_back();
                        break;
                    }
                    if (!fKeepRows)
                        ++fScratchRows;
                }
            }
            reader.Finish();
        } catch (const Platform::Exception&) {
            return false;
        }
        return true;
    }

    // The rows given equal those the whole load stored, and every row was given. An
    // interlaced picture has its store like the whole load.
    void ExpectTheRowsOf(const Imaging::TPngImage& whole, const Imaging::TPngImage& read) const
    {
        const auto& header = whole.Header();
        if (header.ImageData() == nullptr || read.Header().ImageData() != nullptr || !fKeepRows)
            return;
        if (fRows.size() != std::size_t(header.Height()))
            std::abort();
        const std::size_t rowBytes = std::size_t(header.BytesPerRow());
        const std::size_t width = header.Width();
        const auto same = [](const std::uint8_t* stored, const std::vector<std::uint8_t>& given, std::size_t bytes) {
            return stored == nullptr || std::memcmp(stored, given.data(), bytes) == 0;
        };
        for (std::size_t y = 0; y < fRows.size(); ++y) {
            const TRow& row = fRows[y];
            if (!same(header.ScanlineOf(std::int64_t(y)), row.Main, rowBytes) ||
                !same(header.ExtraScanlineOf(std::int64_t(y)), row.Extra, rowBytes) ||
                !same(header.AlphaScanlineOf(std::int64_t(y)), row.Alpha, width) ||
                !same(header.KeyMarkScanlineOf(std::int64_t(y)), row.KeyMarks, width))
                std::abort();
        }
    }

private:
    struct TRow {
        std::vector<std::uint8_t> Main, Alpha, Extra, KeyMarks;
    };

    bool fKeepRows = false;
    std::size_t fRowBytes = 0, fWidth = 0;
    std::vector<TRow> fRows;
    TRow fScratch;
    std::size_t fScratchRows = 0;
};

// The folder the saves go to: one per process, in memory where the system has such a folder
// (saving syncs the file to disk), removed when the process ends.
const std::filesystem::path& SaveFolder()
{
    static const std::filesystem::path* folder = [] {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "carrelix-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(SaveFolder(), ignored);
        });
        return new std::filesystem::path(pattern);   // kept to the end, for the removal
    }();
    return *folder;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    Platform::TMemoryStream bytes;
    bytes.LoadFromFile(file);
    return bytes.Bytes();
}

// Saves the image with SaveToFile over the file the previous input left, every other time with
// a second name on it (so that it is written in place). A save the component refuses (expected
// null) leaves the file as it was; a save that succeeds leaves exactly the bytes the save to
// memory gave, under both names, which load again. No other name is ever left in the folder.
void SaveThroughFileReplace(Imaging::TPngImage& image, const std::vector<std::uint8_t>* expected)
{
    static unsigned saves = 0;
    const std::filesystem::path path = SaveFolder() / "sauve.png";
    const std::filesystem::path second = SaveFolder() / "second.png";
    std::error_code error;
    std::filesystem::remove(second, error);
    const bool existed = std::filesystem::exists(path, error);
    bool linked = false;
    if (existed && ++saves % 2 == 0) {
        std::filesystem::create_hard_link(path, second, error);
        linked = !error;
    }
    const std::vector<std::uint8_t> before = existed ? FileBytes(path) : std::vector<std::uint8_t>();
    try {
        image.SaveToFile(path);
        if (expected == nullptr || FileBytes(path) != *expected || (linked && FileBytes(second) != *expected))
            std::abort();
        Imaging::TPngImage again;
        again.LoadFromFile(path);   // what we wrote must load: no catch here
    } catch (const Platform::Exception&) {
        if (expected != nullptr || (existed && FileBytes(path) != before))
            std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(SaveFolder()))
        if (const auto name = entry.path().filename(); name != "sauve.png" && name != "second.png")
            std::abort();
}

// How a load ended: "" when it loaded, else the error's type and text.
std::string LoadInto(Imaging::TPngImage& image, const std::uint8_t* data, std::size_t size)
{
    Platform::TReadOnlyMemoryStream input(data, size);
    try {
        image.LoadFromStream(input);
    } catch (const Platform::Exception& error) {
        return std::string(typeid(error).name()) + ": " + error.what();
    }
    return {};
}

bool SameRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes)
{
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::memcmp(a, b, bytes) == 0);
}

// Two loads of the same bytes stored the same planes (also after an error: the rows decoded
// before it).
bool SameStores(const Imaging::TPngImage& a, const Imaging::TPngImage& b)
{
    if (a.HeaderPresent() != b.HeaderPresent())
        return false;
    if (!a.HeaderPresent())
        return true;
    const auto& ha = a.Header();
    const auto& hb = b.Header();
    if (ha.Width() != hb.Width() || ha.Height() != hb.Height() || ha.BytesPerRow() != hb.BytesPerRow())
        return false;
    if ((ha.ImageData() == nullptr) != (hb.ImageData() == nullptr))
        return false;
    if (ha.ImageData() == nullptr)
        return true;
    const std::size_t rowBytes = std::size_t(std::max(ha.BytesPerRow(), 0));
    for (std::int64_t y = 0; y < std::int64_t(ha.Height()); ++y)
        if (!SameRows(ha.ScanlineOf(y), hb.ScanlineOf(y), rowBytes) ||
            !SameRows(ha.ExtraScanlineOf(y), hb.ExtraScanlineOf(y), rowBytes) ||
            !SameRows(ha.AlphaScanlineOf(y), hb.AlphaScanlineOf(y), ha.Width()) ||
            !SameRows(ha.KeyMarkScanlineOf(y), hb.KeyMarkScanlineOf(y), ha.Width()))
            return false;
    return true;
}

void Exercise(const std::uint8_t* data, std::size_t size)
{
    Imaging::TPngImage image;
    const std::string outcome = LoadInto(image, data, size);
    const bool loaded = outcome.empty();
    if (image.InflateEngine() != Imaging::TInflateEngine::ieZlib) {
        Imaging::TPngImage withZlib;
        withZlib.SetInflateEngine(Imaging::TInflateEngine::ieZlib);
        if (LoadInto(withZlib, data, size) != outcome || !SameStores(image, withZlib))
            std::abort();
    }
    TestSupport::TPipeStream pipe(std::span(data, size));
    Imaging::TPngImage piped;
    try {
        piped.LoadFromStream(pipe);
    } catch (const Platform::Exception&) {
        if (loaded)
            std::abort();   // loads from memory, not from a pipe
    }

    Platform::TReadOnlyMemoryStream inputAgain(data, size);
    Imaging::TPngImage rowByRow;
    TRowByRowLoad rows;
    const bool rowsLoaded = rows.Read(rowByRow, inputAgain);
    if (loaded && !rowsLoaded)
        std::abort();   // reading row by row needs less than the whole load, never more
    if (loaded && rowsLoaded)
        rows.ExpectTheRowsOf(image, rowByRow);

    if (!loaded)
        return;
    if (piped.Width() != image.Width() || piped.Height() != image.Height() ||
        piped.Chunks().Count() != image.Chunks().Count())
        std::abort();
    if (std::int64_t(image.Width()) * image.Height() > MaxPixelsToReencode)
        return;

    // Texts made of the input: any bytes, zero bytes included, after a keyword without any.
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
    const std::string tail(reinterpret_cast<const char*>(data) + size - std::min<std::size_t>(size, 48),
                           std::min<std::size_t>(size, 48));
    try {
        image.AddtEXt("FuzzTexte", text);
        image.AddzTXt("FuzzCompresse", tail);
    } catch (const Platform::Exception&) {
        return;   // an image without end chunk takes no new chunk
    }
    // Some images that load cannot be written (a pair of colour type and bit depth that only
    // the reader knows) or drawn (a palette image without palette): the component says so
    // with its own error, which is an expected outcome.
    Platform::TMemoryStream saved;
    try {
        image.SaveToStream(saved);
    } catch (const Platform::Exception&) {
        if (saved.Size() != 0)
            std::abort();   // a refused save writes nothing
        SaveThroughFileReplace(image, nullptr);
        return;
    }
    SaveThroughFileReplace(image, &saved.Bytes());
    Imaging::TPngImage again;
    TestSupport::TPipeStream savedPipe(saved.Bytes());
    again.LoadFromStream(savedPipe);   // what we wrote must load: no catch here
    const Imaging::TChunktEXt* back = LastText(again, "FuzzTexte");
    if (back == nullptr || back->Text() != text)
        std::abort();
    Platform::TBitmap bitmap;
    bitmap.SetPixelFormat(Platform::TPixelFormat::pf32bit);
    bitmap.SetSize(16, 16);
    try {
        again.Draw(bitmap.Canvas(), Platform::Rect(0, 0, 16, 16));
    } catch (const Platform::Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Exercise(data, size);
    return 0;
}
