// Chains of operations over every valid PngSuite file and a few made-up ones, each result
// compared with what libpng reads from the source file at full depth. The expectation of every
// chain is worked out here from libpng's samples and the file's own chunks (the TModel below),
// never from the component's tables or routines.
//
// Invariants, stated once for every file (the table of chains below names which one checks what):
//  P  Pixels. Pixels(x, y) reads the colour the image shows: grey samples widened to 8 bits
//     (16 bits: the high byte) through the file's gamma table, RGB and RGBA samples (the high
//     byte) through it, palette entries through it, grey with alpha as it is.
//  S  Samples. A written file has the source's size, colour type and interlace method, and its
//     bit depth except that 2 becomes 4. Grey samples and palette indices are the file's (2-bit
//     grey x 5); colour samples of RGB and RGBA are the file's through the gamma round trip
//     (each byte through the file's table, then back through its inverse: the identity without a
//     gAMA chunk before the image data); 8-bit alpha is the file's, 16-bit alpha its high byte.
//     Palette colours go through the same round trip; a palette's alpha table is the file's.
//  K  Key membership. A pixel of a grey or RGB image is keyed exactly when its own samples
//     equal the transparent colour in all 16 bits, the transparency chunk being the file's
//     wherever it lies; a key no sample of the bit depth can hold names no pixel. In a written
//     file the same holds with the written samples and key, and the written key is the file's
//     through the same round trip as the samples.
//  D  Drawing. Drawn over two backgrounds, a bit-transparent image shows the background exactly
//     on the pixels K names (in memory and after save and reload) and its own colour elsewhere.
//  T  Transparent colour set. SetTransparentColor(c) with c a colour the image shows: the image
//     reads c back, and the written key is the sample of c at the written bit depth (x 257 for
//     16 bits, the ramp level below); with c absent from a palette the image stays opaque.
//  A  Alpha. CreateAlpha gives grey of 8 and 16 bits and RGB an alpha of 0 on the pixels K names
//     and 255 elsewhere; palettes an opaque table; RemoveTransparency takes it away again; other
//     samples as S.
//  C  Cut. 1 and 3 workers, and the cut in bands, write identical files; every tile holds its rectangle of the source:
//     grey and palette values as the file's (2-bit grey x 5), colour samples through the file's
//     gamma table (not back), alpha as the file's or 0 / 255 by K, palette colours through the
//     table and the file's alpha table (or an opaque one).
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"
#include "TileCutter/TileCutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::PngBuilder;
using TestSupport::ReferenceImage;
using TestSupport::TBytes;

namespace {

using TTable = std::array<std::uint8_t, 256>;

// What the test knows of one source file, from libpng and from its chunks.
struct TModel {
    std::string Name;
    TBytes Bytes;
    ReferenceImage Raw;        // libpng, raw samples
    TTable Forward{};          // file value to stored value (the file's gAMA before the image data)
    TTable Inverse{};          // stored value back to file value: the largest file value reaching it
    bool KeyActive = false;    // a transparent colour that samples of the bit depth can hold
    std::array<std::uint16_t, 3> Key{};
};

struct TChunkView {
    std::string Type;
    TBytes Data;
};

std::vector<TChunkView> Chunks(const TBytes& png)
{
    std::vector<TChunkView> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (at + 12 + length > png.size())
            break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
                          TBytes(png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length))});
        at += 12 + length;
    }
    return chunks;
}

// The transparency chunk's data, wherever it lies; nothing when there is none.
// The transparency chunk's data; one after the image data is ignored, as libpng ignores it.
bool FileKey(const TBytes& png, TBytes& data)
{
    for (const auto& chunk : Chunks(png)) {
        if (chunk.Type == "IDAT")
            return false;
        if (chunk.Type == "tRNS") {
            data = chunk.Data;
            return true;
        }
    }
    return false;
}

TTable Identity()
{
    TTable table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = std::uint8_t(i);
    return table;
}

TModel MakeModel(const std::string& name, const TBytes& bytes)
{
    TModel model;
    model.Name = name;
    model.Bytes = bytes;
    std::string error;
    if (!TestSupport::ReferenceDecode(bytes, model.Raw, error))
        throw std::runtime_error(name + ": " + error);
    model.Forward = Identity();
    model.Inverse = Identity();
    std::uint32_t gamma = 0;
    bool afterData = false;
    for (const auto& chunk : Chunks(bytes)) {
        afterData = afterData || chunk.Type == "IDAT";
        if (afterData)
            continue;
        if (chunk.Type == "gAMA" && chunk.Data.size() == 4)
            gamma = std::uint32_t(chunk.Data[0]) << 24 | std::uint32_t(chunk.Data[1]) << 16 |
                    std::uint32_t(chunk.Data[2]) << 8 | chunk.Data[3];
    }
    if (gamma != 0) {
        // Display gamma 2.2: stored = 255 (v / 255) ^ (1 / (gamma x 2.2)), rounded to nearest.
        const double exponent = 1.0 / (gamma / 100000.0 * 2.2);
        for (int i = 0; i < 256; ++i) {
            const auto g = std::uint8_t(std::nearbyint(std::pow(i / 255.0, exponent) * 255.0));
            model.Forward[std::size_t(i)] = g;
            model.Inverse[g] = std::uint8_t(i);
        }
    }
    TBytes key;
    const int depth = model.Raw.BitDepth;
    if (FileKey(bytes, key) && (model.Raw.ColorType == 0 || model.Raw.ColorType == 2)) {
        const std::size_t samples = model.Raw.ColorType == 0 ? 1 : 3;
        if (key.size() >= 2 * samples) {
            model.KeyActive = true;
            for (std::size_t c = 0; c < samples; ++c) {
                model.Key[c] = std::uint16_t(key[2 * c] << 8 | key[2 * c + 1]);
                if (depth < 16 && model.Key[c] >= (1u << depth))
                    model.KeyActive = false;
            }
        }
    }
    return model;
}

// A 16-bit or 8-bit sample through a table byte by byte.
std::uint16_t Through(const TTable& table, std::uint16_t sample, int depth)
{
    if (depth == 16)
        return std::uint16_t(table[sample >> 8] << 8 | table[sample & 0xFF]);
    return table[sample];
}

std::uint16_t RoundTrip(const TModel& model, std::uint16_t sample, int depth)
{
    return Through(model.Inverse, Through(model.Forward, sample, depth), depth);
}

bool IsColourSample(int colorType, int channel)
{
    return (colorType == 2 || colorType == 6) && channel < 3;
}

bool IsAlphaSample(int colorType, int channel)
{
    return (colorType == 4 && channel == 1) || (colorType == 6 && channel == 3);
}

int WrittenDepth(const ReferenceImage& raw)
{
    return raw.BitDepth == 2 ? 4 : raw.BitDepth;
}

bool SourceKeyed(const TModel& model, std::uint32_t x, std::uint32_t y)
{
    if (!model.KeyActive)
        return false;
    for (int c = 0; c < (model.Raw.ColorType == 0 ? 1 : 3); ++c)
        if (model.Raw.Sample(x, y, c) != model.Key[std::size_t(c)])
            return false;
    return true;
}

// Which pixels a written file keys (K): grey and RGB by its samples and its tRNS before the
// image data, palettes by the alpha of each index (0 only).
std::vector<bool> WrittenKeyed(const TBytes& png, const ReferenceImage& written)
{
    std::vector<bool> keyed(std::size_t(written.Width) * written.Height, false);
    TBytes key;
    if (!FileKey(png, key))
        return keyed;
    for (std::uint32_t y = 0; y < written.Height; ++y)
        for (std::uint32_t x = 0; x < written.Width; ++x) {
            bool match = false;
            if (written.ColorType == 3) {
                const std::size_t index = written.Sample(x, y, 0);
                match = index < key.size() && key[index] == 0;
            } else if (written.ColorType == 0 || written.ColorType == 2) {
                const int samples = written.ColorType == 0 ? 1 : 3;
                match = key.size() >= std::size_t(2 * samples);
                for (int c = 0; match && c < samples; ++c)
                    match = written.Sample(x, y, c) == std::uint16_t(key[std::size_t(2 * c)] << 8 | key[std::size_t(2 * c + 1)]);
            }
            keyed[std::size_t(y) * written.Width + x] = match;
        }
    return keyed;
}

// Collects the differences of one chain: the first few described, all counted.
class TFindings {
public:
    void Expect(bool same, const std::function<std::string()>& what)
    {
        if (same)
            return;
        if (fCount++ < 4)
            fText << "\n    " << what();
    }
    std::string Report() const
    {
        return fCount == 0 ? std::string() : std::to_string(fCount) + " difference(s):" + fText.str();
    }

private:
    int fCount = 0;
    std::ostringstream fText;
};

std::string At(std::uint32_t x, std::uint32_t y, int c)
{
    // Appended piece by piece: GCC 12 takes `"(" + std::string&&` for an overlapping copy
    // (-Wrestrict) once inlined.
    std::string text = "(";
    text += std::to_string(x);
    text += ", ";
    text += std::to_string(y);
    text += ") sample ";
    text += std::to_string(c);
    return text;
}

ReferenceImage DecodeWritten(const TBytes& bytes, TFindings& findings)
{
    ReferenceImage image;
    std::string error;
    const bool ok = TestSupport::ReferenceDecode(bytes, image, error);
    findings.Expect(ok, [&] { return "libpng refuses the written file: " + error; });
    return image;
}

// S and K for a written file whose colour type is expected to be colorType (the source's unless
// an operation changed it); alpha of a colour type that gained it is 0 / 255 by K.
void CheckWritten(const TModel& model, const TBytes& png, int colorType, TFindings& findings)
{
    const ReferenceImage written = DecodeWritten(png, findings);
    const ReferenceImage& raw = model.Raw;
    if (written.Width != raw.Width || written.Height != raw.Height || written.ColorType != colorType ||
        written.BitDepth != WrittenDepth(raw) || written.Interlaced != raw.Interlaced) {
        findings.Expect(false, [&] {
            return "header " + std::to_string(written.Width) + "x" + std::to_string(written.Height) + " type " +
                   std::to_string(written.ColorType) + " depth " + std::to_string(written.BitDepth) +
                   ", expected type " + std::to_string(colorType) + " depth " + std::to_string(WrittenDepth(raw));
        });
        return;
    }
    const bool gainedAlpha = (raw.ColorType == 0 && colorType == 4) || (raw.ColorType == 2 && colorType == 6);
    const bool lostAlpha = (raw.ColorType == 4 && colorType == 0) || (raw.ColorType == 6 && colorType == 2);
    for (std::uint32_t y = 0; y < raw.Height; ++y)
        for (std::uint32_t x = 0; x < raw.Width; ++x)
            for (int c = 0; c < written.Channels; ++c) {
                const std::uint16_t actual = written.Sample(x, y, c);
                if (gainedAlpha && IsAlphaSample(colorType, c)) {
                    const int expected = SourceKeyed(model, x, y) ? 0 : 255;
                    findings.Expect((raw.BitDepth == 16 ? actual >> 8 : actual) == expected,
                                    [&] { return "alpha at " + At(x, y, c) + " " + std::to_string(actual); });
                    continue;
                }
                const std::uint16_t source = raw.Sample(x, y, c);
                if (IsAlphaSample(colorType, c) && !lostAlpha) {
                    findings.Expect(raw.BitDepth == 16 ? (actual >> 8) == (source >> 8) : actual == source, [&] {
                        return "alpha at " + At(x, y, c) + ": " + std::to_string(actual) + " for " + std::to_string(source);
                    });
                    continue;
                }
                std::uint16_t expected = source;
                if (IsColourSample(raw.ColorType, c))
                    expected = RoundTrip(model, source, raw.BitDepth);
                else if (raw.ColorType == 0 && raw.BitDepth == 2)
                    expected = std::uint16_t(source * 5);
                findings.Expect(actual == expected, [&] {
                    return "at " + At(x, y, c) + ": " + std::to_string(actual) + ", expected " + std::to_string(expected) +
                           " (file " + std::to_string(source) + ")";
                });
            }
    if (raw.ColorType == 3) {
        findings.Expect(written.Palette.size() == raw.Palette.size(), [&] { return std::string("palette size"); });
        for (std::size_t i = 0; i < std::min(written.Palette.size(), raw.Palette.size()); ++i)
            for (std::size_t c = 0; c < 3; ++c)
                findings.Expect(written.Palette[i][c] == model.Inverse[model.Forward[raw.Palette[i][c]]],
                                [&] { return "palette entry " + std::to_string(i); });
    }
    // K: the written file keys the pixels whose written samples equal the written key, and that
    // key is the file's through the round trip, so the same pixels as the source's samples say
    // wherever the round trip keeps samples apart.
    if ((raw.ColorType == 0 || raw.ColorType == 2) && colorType == raw.ColorType) {
        const std::vector<bool> keyed = WrittenKeyed(png, written);
        for (std::uint32_t y = 0; y < raw.Height; ++y)
            for (std::uint32_t x = 0; x < raw.Width; ++x) {
                bool expected = model.KeyActive;
                for (int c = 0; expected && c < (raw.ColorType == 0 ? 1 : 3); ++c) {
                    const std::uint16_t s = raw.Sample(x, y, c), k = model.Key[std::size_t(c)];
                    expected = raw.ColorType == 0 ? s == k
                                                  : RoundTrip(model, s, raw.BitDepth) == RoundTrip(model, k, raw.BitDepth);
                }
                findings.Expect(keyed[std::size_t(y) * raw.Width + x] == expected,
                                [&] { return "key membership at (" + std::to_string(x) + ", " + std::to_string(y) + ")"; });
            }
    }
}

// D: the pixels drawn as background over two backgrounds, compared with the keyed pixels of
// the written file.
std::vector<bool> DrawnTransparent(const TPngImage& image)
{
    const int w = image.Width(), h = image.Height();
    std::vector<bool> transparent(std::size_t(w) * std::size_t(h), true);
    for (const std::array<std::uint8_t, 3> background : {std::array<std::uint8_t, 3>{1, 2, 3},
                                                          std::array<std::uint8_t, 3>{250, 251, 252}}) {
        Platform::TBitmap target;
        target.SetPixelFormat(Platform::TPixelFormat::pf32bit);
        target.SetSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy(background.begin(), background.end(), target.ScanLine(y) + 4 * x);
        image.Draw(target.Canvas(), Platform::Rect(0, 0, w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = target.ScanLine(y) + 4 * x;
                if (!std::equal(background.begin(), background.end(), p))
                    transparent[std::size_t(y) * std::size_t(w) + std::size_t(x)] = false;
            }
    }
    return transparent;
}

void CheckDrawing(const TPngImage& image, const std::vector<bool>& keyed, const char* when, TFindings& findings)
{
    const std::vector<bool> drawn = DrawnTransparent(image);
    for (std::size_t i = 0; i < drawn.size() && i < keyed.size(); ++i)
        findings.Expect(drawn[i] == keyed[i], [&] {
            return std::string(when) + ": pixel " + std::to_string(i % std::size_t(image.Width())) + ", " +
                   std::to_string(i / std::size_t(image.Width())) + (drawn[i] ? " drawn transparent" : " drawn opaque");
        });
}

// T: the colour the written key stands for, as the image shows it.
bool KeyShows(const TModel& model, const ReferenceImage& written, const TBytes& key, Platform::TColor colour)
{
    const auto level8 = [&](std::uint16_t value, int depth, std::uint8_t& out) {
        if (depth == 16) {
            out = std::uint8_t(value >> 8);
            return value == out * 257;
        }
        out = std::uint8_t(value * 255 / ((1u << depth) - 1));
        return true;
    };
    const std::uint8_t r = Platform::GetRValue(Platform::COLORREF(colour));
    const std::uint8_t g = Platform::GetGValue(Platform::COLORREF(colour));
    const std::uint8_t b = Platform::GetBValue(Platform::COLORREF(colour));
    if (written.ColorType == 0 && key.size() >= 2) {
        std::uint8_t level = 0;
        // Grey levels show through the table, as the grey ramp does.
        return level8(std::uint16_t(key[0] << 8 | key[1]), written.BitDepth, level) && model.Forward[level] == r &&
               r == g && g == b;
    }
    if (written.ColorType == 2 && key.size() >= 6) {
        const std::uint8_t want[3] = {r, g, b};
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t level = 0;
            if (!level8(std::uint16_t(key[2 * c] << 8 | key[2 * c + 1]), written.BitDepth, level) ||
                model.Forward[level] != want[c])
                return false;
        }
        return true;
    }
    return false;
}

// P: the colour pixel (x, y) shows, from the model.
Platform::TColor ShownColour(const TModel& model, std::uint32_t x, std::uint32_t y)
{
    const ReferenceImage& raw = model.Raw;
    const auto eight = [&](std::uint16_t sample) {
        switch (raw.BitDepth) {
        case 16: return std::uint8_t(sample >> 8);
        case 8: return std::uint8_t(sample);
        default: return std::uint8_t(sample * 255 / ((1u << raw.BitDepth) - 1));
        }
    };
    switch (raw.ColorType) {
    case 0: {
        const std::uint8_t grey = model.Forward[eight(raw.Sample(x, y, 0))];
        return Platform::TColor(Platform::RGB(grey, grey, grey));
    }
    case 3: {
        const auto& entry = raw.Palette[raw.Sample(x, y, 0)];
        return Platform::TColor(
            Platform::RGB(model.Forward[entry[0]], model.Forward[entry[1]], model.Forward[entry[2]]));
    }
    case 4: {
        const std::uint8_t grey = eight(raw.Sample(x, y, 0));
        return Platform::TColor(Platform::RGB(grey, grey, grey));
    }
    default:
        return Platform::TColor(Platform::RGB(model.Forward[eight(raw.Sample(x, y, 0))],
                                              model.Forward[eight(raw.Sample(x, y, 1))],
                                              model.Forward[eight(raw.Sample(x, y, 2))]));
    }
}

void CheckPixels(const TModel& model, const TPngImage& image, const char* which, TFindings& findings)
{
    for (std::uint32_t y = 0; y < model.Raw.Height; ++y)
        for (std::uint32_t x = 0; x < model.Raw.Width; ++x)
            findings.Expect(image.Pixels(int(x), int(y)) == ShownColour(model, x, y), [&] {
                return std::string(which) + ": Pixels(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            });
}

using TChainCheck = std::function<void(const TModel&, TFindings&)>;

struct TChain {
    const char* Name;
    const char* Invariants;   // letters of the header above
    TChainCheck Check;
};

void LoadModel(TPngImage& image, const TModel& model)
{
    TestSupport::Load(image, model.Bytes);
}

// S for a palette's alpha table: the written file's is the source's.
void CheckPaletteAlpha(const TModel& model, const TBytes& png, TFindings& findings)
{
    if (model.Raw.ColorType != 3)
        return;
    ReferenceImage written;
    std::string error;
    if (TestSupport::ReferenceDecode(png, written, error))
        findings.Expect(written.PaletteAlpha == model.Raw.PaletteAlpha, [] { return std::string("palette alpha table"); });
}

void SaveReload(const TModel& model, TFindings& findings)
{
    TPngImage image;
    LoadModel(image, model);
    CheckPixels(model, image, "loaded", findings);
    const TBytes png = TestSupport::Save(image);
    CheckWritten(model, png, model.Raw.ColorType, findings);
    CheckPaletteAlpha(model, png, findings);
}

void AssignSave(const TModel& model, TFindings& findings)
{
    TPngImage source;
    LoadModel(source, model);
    TPngImage assigned, assignedTo;
    assigned.Assign(&source);
    source.AssignTo(assignedTo);
    for (TPngImage* copy : {&assigned, &assignedTo}) {
        CheckPixels(model, *copy, "copy", findings);
        findings.Expect(copy->TransparencyMode() == source.TransparencyMode(), [] { return std::string("mode of the copy"); });
        findings.Expect(copy->TransparentColor() == source.TransparentColor(),
                        [] { return std::string("transparent colour of the copy"); });
        const TBytes png = TestSupport::Save(*copy);
        CheckWritten(model, png, model.Raw.ColorType, findings);
        CheckPaletteAlpha(model, png, findings);
    }
}

void SetKey(const TModel& model, TFindings& findings)
{
    const int type = model.Raw.ColorType;
    TPngImage probe;
    LoadModel(probe, model);
    if (type == 4 || type == 6) {
        findings.Expect(
            [&] {
                try {
                    probe.SetTransparentColor(0);
                } catch (const EPNGCannotChangeTransparent&) {
                    return true;
                }
                return false;
            }(),
            [] { return std::string("a transparent colour on an image with alpha is refused"); });
        return;
    }
    const std::uint32_t cx = model.Raw.Width / 2, cy = model.Raw.Height / 2;
    const Platform::TColor present = probe.Pixels(int(cx), int(cy));
    const Platform::TColor absent = Platform::TColor(Platform::RGB(1, 2, 3));
    bool absentIsAbsent = true;
    for (int y = 0; y < probe.Height(); ++y)
        for (int x = 0; x < probe.Width(); ++x)
            absentIsAbsent = absentIsAbsent && probe.Pixels(x, y) != absent;

    for (const bool isPresent : {true, false}) {
        if (!isPresent && !absentIsAbsent)
            continue;
        const Platform::TColor colour = isPresent ? present : absent;
        const char* which = isPresent ? "present colour" : "absent colour";
        TPngImage image;
        LoadModel(image, model);
        image.SetTransparentColor(colour);
        const TBytes png = TestSupport::Save(image);
        const ReferenceImage written = DecodeWritten(png, findings);
        const std::vector<bool> keyed = WrittenKeyed(png, written);
        TBytes key;
        FileKey(png, key);
        if (isPresent) {
            findings.Expect(image.TransparentColor() == colour, [&] { return std::string("reads back ") + which; });
            if (type != 3)
                findings.Expect(KeyShows(model, written, key, colour), [&] { return std::string("written key of the ") + which; });
            else
                findings.Expect(std::count(key.begin(), key.end(), std::uint8_t(0)) == 1 &&
                                    std::count(key.begin(), key.end(), std::uint8_t(255)) == std::ptrdiff_t(key.size()) - 1,
                                [] { return std::string("one transparent palette entry"); });
        } else if (type == 3) {
            findings.Expect(image.TransparencyMode() != TPNGTransparencyMode::ptmBit,
                            [] { return std::string("an absent colour leaves the palette without bit transparency"); });
            findings.Expect(std::count(key.begin(), key.end(), std::uint8_t(255)) == std::ptrdiff_t(key.size()),
                            [] { return std::string("an absent colour leaves every entry opaque"); });
        }
        if (image.TransparencyMode() == TPNGTransparencyMode::ptmBit)
            CheckDrawing(image, keyed, which, findings);
        TPngImage reloaded;
        TestSupport::Load(reloaded, png);
        findings.Expect(reloaded.TransparencyMode() == image.TransparencyMode(),
                        [&] { return std::string("mode after reload, ") + which; });
        if (reloaded.TransparencyMode() == TPNGTransparencyMode::ptmBit)
            CheckDrawing(reloaded, keyed, "after reload", findings);
    }
}

void AlphaAndBack(const TModel& model, TFindings& findings)
{
    const int type = model.Raw.ColorType;
    TPngImage image;
    LoadModel(image, model);
    image.CreateAlpha();
    int withAlpha = type;
    if ((type == 0 && model.Raw.BitDepth >= 8) || type == 2)
        withAlpha = type + 4;
    const TBytes png = TestSupport::Save(image);
    CheckWritten(model, png, withAlpha, findings);
    if (type == 3) {
        TBytes table;
        findings.Expect(FileKey(png, table) && !table.empty() &&
                            std::count(table.begin(), table.end(), std::uint8_t(255)) == std::ptrdiff_t(table.size()),
                        [] { return std::string("an opaque palette table"); });
    }
    image.RemoveTransparency();
    const int without = withAlpha == 4 ? 0 : withAlpha == 6 ? 2 : withAlpha;
    const TBytes plain = TestSupport::Save(image);
    if (type == 4 || type == 6 || withAlpha != type) {
        // The alpha is gone; the samples stay (the transparent colour went into the alpha).
        TModel keyless = model;
        keyless.KeyActive = false;
        CheckWritten(keyless, plain, without, findings);
    } else {
        CheckWritten(model, plain, without, findings);
    }
    if (type == 3) {
        TBytes table;
        findings.Expect(!FileKey(plain, table), [] { return std::string("the palette table removed"); });
    }
}

// C: the tiles of a 3 x 2 grid (fewer where the image is smaller) by one and by three workers.
void Cut(const TModel& model, TFindings& findings)
{
    TestSupport::TempDir folder;
    const auto sourceFile = folder / "source.png";
    TestSupport::WriteFileBytes(sourceFile, model.Bytes);
    const ReferenceImage& raw = model.Raw;
    const int columns = std::min<int>(3, int(raw.Width)), rows = std::min<int>(2, int(raw.Height));
    std::vector<std::filesystem::path> outputs;
    for (const int workers : {1, 3}) {
        TPngImage image;
        image.LoadFromFile(sourceFile.string());
        TileCutter::TCutOptions options;
        options.Folder = folder / ("out" + std::to_string(workers));
        options.Workers = workers;
        TileCutter::CutIntoTiles(image, columns, rows, options, {});
        outputs.push_back(options.Folder);
    }
    {
        TileCutter::TCutOptions options;
        options.Folder = folder / "bands";
        options.Workers = 2;
        TileCutter::CutFileInBands(sourceFile.string(), columns, rows, options, {});
        outputs.push_back(options.Folder);
    }
    const TileCutter::TGrid grid = TileCutter::ComputeGrid(int(raw.Width), int(raw.Height), columns, rows);
    const bool packedGrey = raw.ColorType == 0 && raw.BitDepth < 8;
    const int tileType = raw.ColorType == 0 && !packedGrey ? 4 : raw.ColorType == 2 ? 6 : raw.ColorType;
    for (int k = 1; k <= grid.Count(); ++k) {
        const std::string file = std::to_string(k) + ".png";
        const TBytes one = TestSupport::ReadFileBytes(outputs[0] / file);
        findings.Expect(one == TestSupport::ReadFileBytes(outputs[1] / file),
                        [&] { return "tile " + file + " differs between 1 and 3 workers"; });
        findings.Expect(one == TestSupport::ReadFileBytes(outputs[2] / file),
                        [&] { return "tile " + file + " differs between the whole picture and bands"; });
        const ReferenceImage tile = DecodeWritten(one, findings);
        if (tile.ColorType != tileType || tile.BitDepth != WrittenDepth(raw) || int(tile.Width) != grid.TileWidth ||
            int(tile.Height) != grid.TileHeight) {
            findings.Expect(false, [&] { return "tile " + file + " has another format"; });
            continue;
        }
        const TileCutter::TTilePosition position = TileCutter::TilePosition(grid, k);
        const std::uint32_t left = std::uint32_t(position.Column * grid.TileWidth);
        const std::uint32_t top = std::uint32_t(position.Row * grid.TileHeight);
        for (std::uint32_t y = 0; y < tile.Height; ++y)
            for (std::uint32_t x = 0; x < tile.Width; ++x)
                for (int c = 0; c < tile.Channels; ++c) {
                    const std::uint16_t actual = tile.Sample(x, y, c);
                    int expected = 0;
                    bool highByteOnly = false;
                    if (IsAlphaSample(tileType, c) && (raw.ColorType == 0 || raw.ColorType == 2)) {
                        expected = SourceKeyed(model, left + x, top + y) ? 0 : 255;
                        highByteOnly = raw.BitDepth == 16;
                    } else {
                        const std::uint16_t source = raw.Sample(left + x, top + y, c);
                        expected = source;
                        if (IsColourSample(raw.ColorType, c))
                            expected = Through(model.Forward, source, raw.BitDepth);
                        else if (packedGrey && raw.BitDepth == 2)
                            expected = source * 5;
                        else if (IsAlphaSample(tileType, c) && raw.BitDepth == 16) {
                            expected = source >> 8;
                            highByteOnly = true;
                        }
                    }
                    const int got = highByteOnly ? actual >> 8 : actual;
                    findings.Expect(got == expected, [&] {
                        return "tile " + file + " " + At(x, y, c) + ": " + std::to_string(got) + ", expected " +
                               std::to_string(expected);
                    });
                }
        if (raw.ColorType == 3) {
            for (std::size_t i = 0; i < std::min(tile.Palette.size(), raw.Palette.size()); ++i)
                for (std::size_t c = 0; c < 3; ++c)
                    findings.Expect(tile.Palette[i][c] == model.Forward[raw.Palette[i][c]],
                                    [&] { return "tile " + file + " palette entry " + std::to_string(i); });
            const std::size_t entries = std::min<std::size_t>(std::size_t(1) << WrittenDepth(raw), raw.Palette.size());
            const auto expectedAlpha = raw.PaletteAlpha.empty() ? std::vector<std::uint8_t>(entries, 255) : raw.PaletteAlpha;
            findings.Expect(tile.PaletteAlpha == expectedAlpha, [&] { return "tile " + file + " palette alpha"; });
        }
    }
}

const std::vector<TChain>& ChainTable()
{
    static const std::vector<TChain> chains = {
        {"load, save, reload", "P S K", SaveReload},
        {"load, Assign and AssignTo, save, reload", "P S K", AssignSave},
        {"load, SetTransparentColor present and absent, draw, save, reload, draw", "T D K", SetKey},
        {"load, CreateAlpha, save, RemoveTransparency, save", "A S K", AlphaAndBack},
        {"load and cut with 1 and 3 workers, and in bands", "C", Cut},
    };
    return chains;
}

// Made-up sources for what PngSuite lacks. -------------------------------------------------------

TBytes Rows(const std::vector<TBytes>& rows)
{
    TBytes out;
    for (const TBytes& row : rows) {
        out.push_back(0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TBytes Big16(std::uint16_t value)
{
    return {std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)};
}

// 8-bit RGB, gamma 1.0, key white: 254 and 255 are one stored value.
TBytes GammaOneWithKey()
{
    std::vector<TBytes> rows;
    const std::uint8_t levels[] = {255, 254, 253, 128, 0, 255};
    for (int y = 0; y < 6; ++y) {
        TBytes row;
        for (int x = 0; x < 7; ++x) {
            const std::uint8_t v = levels[std::size_t(x + y) % 6];
            const std::uint8_t g = (x * y) % 4 == 1 ? 254 : v;
            row.insert(row.end(), {v, g, v});
        }
        rows.push_back(row);
    }
    return PngBuilder()
        .IHDR(7, 6, 8, 2)
        .Chunk("gAMA", TestSupport::BigEndian32(100000))
        .Chunk("tRNS", {0, 255, 0, 255, 0, 255})
        .IDAT(Rows(rows))
        .IEND()
        .Bytes();
}

// 2-bit grey with a transparent grey of level 2.
TBytes TwoBitGreyWithKey()
{
    std::vector<TBytes> rows;
    for (int y = 0; y < 5; ++y)
        rows.push_back({std::uint8_t(0x1B + 0x44 * y), std::uint8_t(0xE4 ^ (y * 0x11))});
    return PngBuilder().IHDR(8, 5, 2, 0).Chunk("tRNS", {0, 2}).IDAT(Rows(rows)).IEND().Bytes();
}

// A transparent colour and a gamma chunk after the image data.
TBytes KeyAndGammaAfterData()
{
    std::vector<TBytes> rows;
    const std::uint8_t levels[] = {128, 186, 21, 1, 255};
    for (int y = 0; y < 4; ++y) {
        TBytes row;
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t v = levels[std::size_t(x * 2 + y) % 5];
            row.insert(row.end(), {v, v, v});
        }
        rows.push_back(row);
    }
    return PngBuilder()
        .IHDR(6, 4, 8, 2)
        .IDAT(Rows(rows))
        .Chunk("tRNS", {0, 128, 0, 128, 0, 128})
        .Chunk("gAMA", TestSupport::BigEndian32(100000))
        .IEND()
        .Bytes();
}

// 16-bit grey and RGB with keys and near misses in the low byte; RGB with gamma 1.0.
TBytes SixteenBitGreyWithKey()
{
    const std::uint16_t values[] = {0x1234, 0x1235, 0x12FF, 0x1234, 0xFFFF, 0x0034};
    std::vector<TBytes> rows;
    for (int y = 0; y < 4; ++y) {
        TBytes row;
        for (int x = 0; x < 5; ++x) {
            const TBytes v = Big16(values[std::size_t(x + y) % 6]);
            row.insert(row.end(), v.begin(), v.end());
        }
        rows.push_back(row);
    }
    return PngBuilder().IHDR(5, 4, 16, 0).Chunk("tRNS", Big16(0x1234)).IDAT(Rows(rows)).IEND().Bytes();
}

TBytes SixteenBitRgbGammaWithKey()
{
    const std::uint16_t values[] = {0xFFFF, 0xFFFE, 0xFEFF, 0x8000, 0x0001, 0xFFFF, 0x8080};
    std::vector<TBytes> rows;
    for (int y = 0; y < 5; ++y) {
        TBytes row;
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                const TBytes v = Big16(values[std::size_t(x + y + (c == 1 && x == 2 ? 1 : 0)) % 7]);
                row.insert(row.end(), v.begin(), v.end());
            }
        rows.push_back(row);
    }
    return PngBuilder()
        .IHDR(4, 5, 16, 2)
        .Chunk("gAMA", TestSupport::BigEndian32(100000))
        .Chunk("tRNS", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
        .IDAT(Rows(rows))
        .IEND()
        .Bytes();
}

TBytes SixteenBitAlpha(int colorType)
{
    const int channels = colorType == 4 ? 2 : 4;
    std::vector<TBytes> rows;
    for (int y = 0; y < 3; ++y) {
        TBytes row;
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < channels; ++c) {
                const TBytes v = Big16(std::uint16_t(0x0101 * (x * 40 + y * 7 + c * 13) + x));
                row.insert(row.end(), v.begin(), v.end());
            }
        rows.push_back(row);
    }
    return PngBuilder().IHDR(4, 3, 16, std::uint8_t(colorType)).IDAT(Rows(rows)).IEND().Bytes();
}

const std::vector<TModel>& Sources()
{
    static const std::vector<TModel> sources = [] {
        std::vector<TModel> all;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(TestSupport::FixturePath("pngsuite", "")))
            if (entry.path().extension() == ".png" && entry.path().filename().string()[0] != 'x')
                files.push_back(entry.path());   // x...: the suite's invalid files
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            all.push_back(MakeModel(file.filename().string(), TestSupport::ReadFileBytes(file)));
        all.push_back(MakeModel("made-up gamma 1.0 with key", GammaOneWithKey()));
        all.push_back(MakeModel("made-up 2-bit grey with key", TwoBitGreyWithKey()));
        all.push_back(MakeModel("made-up tRNS and gAMA after IDAT", KeyAndGammaAfterData()));
        all.push_back(MakeModel("made-up 16-bit grey with key", SixteenBitGreyWithKey()));
        all.push_back(MakeModel("made-up 16-bit RGB, gamma 1.0, key", SixteenBitRgbGammaWithKey()));
        all.push_back(MakeModel("made-up 16-bit grey with alpha", SixteenBitAlpha(4)));
        all.push_back(MakeModel("made-up 16-bit RGBA", SixteenBitAlpha(6)));
        return all;
    }();
    return sources;
}

class Differential : public testing::TestWithParam<std::size_t> {};

std::string ChainName(const testing::TestParamInfo<std::size_t>& info)
{
    static const char* const names[] = {"SaveReload", "AssignSave", "SetTransparentColorDraw", "AlphaAndBack", "Cut"};
    return names[info.param];
}

} // namespace

// Every chain over every source; one report line per source that disagrees.
TEST_P(Differential, EverySourceAgreesWithLibpng)
{
    const TChain& chain = ChainTable()[GetParam()];
    SCOPED_TRACE(std::string(chain.Name) + " [" + chain.Invariants + "]");
    ASSERT_GT(Sources().size(), 160u) << "the suite's files are missing";
    int failed = 0;
    for (const TModel& model : Sources()) {
        TFindings findings;
        try {
            chain.Check(model, findings);
        } catch (const std::exception& error) {
            findings.Expect(false, [&] { return std::string("raised: ") + error.what(); });
        }
        const std::string report = findings.Report();
        if (!report.empty()) {
            ++failed;
            ADD_FAILURE() << model.Name << ": " << report;
        }
    }
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Chains, Differential, testing::Range<std::size_t>(0, 5), ChainName);
