/*
 * Turns the command line's words into a TArguments and rejects any mistake by throwing a
 * TUsageError that carries the message to show. ParseArguments reads the arguments once: it splits
 * them into pictures, flags and value options, refuses unknown or repeated names, and passes each
 * value to SetValue. SetValue sends the value to a small parser for its option, and the pyramid's
 * own options are held in a TPyramidAsked until the end. The options are then checked against each
 * other in a fixed order: help or version, assembling, format, pyramid or grid, and last the
 * pictures. Defaults set before the loop (workers, engine) are overridden by the options given.
 */
#include "CarrelixCli/Arguments.h"

#include "CarrelixCli/CliMessages.h"
#include "Imaging/PNGImage/PngLimits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace CarrelixCli {

namespace {

namespace Msg = Messages;

int ParseNumber(const std::string& option, const std::string& value, int low, int high)
{
    // from_chars reads a plain decimal int with no leading spaces or '+', so "+5" and " 5" are
    // refused. Out-of-range digits come back as an error instead of a wrapped value.
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [last, error] = std::from_chars(value.data(), end, number);
    // The whole text must be the number: for "12a", last stops at 'a' and is not end. With low 1,
    // "0" is refused too.
    if (value.empty() || error != std::errc() || last != end || number < low || number > high)
        throw TUsageError{Msg::BadNumber(option, value, low, high)};
    return number;
}

Imaging::TFilters ParseFilters(const std::string& value)
{
    using Imaging::TFilter;
    Imaging::TFilters filters;
    // Names are separated by commas, and empty pieces are skipped: "sub,,up," gives sub and up,
    // while "," alone gives nothing and ends on NoFilter.
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string name(rest.substr(0, comma));
        // With no comma left, substr(0, npos) has taken the whole rest, so rest is emptied and the
        // loop ends.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty())
            continue;
        if (name == "aucun")
            filters.Include(TFilter::pfNone);
        else if (name == "sub")
            filters.Include(TFilter::pfSub);
        else if (name == "up")
            filters.Include(TFilter::pfUp);
        else if (name == "moyenne")
            filters.Include(TFilter::pfAverage);
        else if (name == "paeth")
            filters.Include(TFilter::pfPaeth);
        else
            throw TUsageError{Msg::BadFilter(name)};
    }
    // An empty result can only come from empty pieces, because an unknown name has already thrown.
    if (filters.Empty())
        throw TUsageError{std::string(Msg::NoFilter)};
    return filters;
}

Imaging::TDeflateEngine ParseEngine(const std::string& value)
{
    using Imaging::TDeflateEngine;
    if (value == "zlib")
        return TDeflateEngine::deZlib;
    // Only an explicit --moteur libdeflate is an error when the build lacks it. The default in
    // ParseArguments falls back without a message.
    if (value == "libdeflate") {
        if (!Imaging::TPngImage::DeflateEngineAvailable(TDeflateEngine::deLibdeflate))
            throw TUsageError{std::string(Msg::NoLibdeflate)};
        return TDeflateEngine::deLibdeflate;
    }
    throw TUsageError{Msg::BadEngine(value)};
}

Imaging::TCompressionStrategy ParseStrategy(const std::string& value)
{
    // Both spellings are accepted, with and without the accent. The same holds for "filtrée"
    // below.
    if (value == "defaut" || value == "défaut")
        return Imaging::TCompressionStrategy::csDefault;
    if (value == "filtree" || value == "filtrée")
        return Imaging::TCompressionStrategy::csFiltered;
    throw TUsageError{Msg::BadStrategy(value)};
}

const TileCutter::TOutputLayout* ParsePyramid(const std::string& value)
{
    const TileCutter::TOutputLayout* layout = TileCutter::FindLayout(value);
    // A name that exists but is not a pyramid gets the same message as an unknown one. That
    // message lists only the pyramid names.
    if (!layout || !layout->Pyramid())
        throw TUsageError{Msg::BadPyramid(value, TileCutter::PyramidNames())};
    return layout;
}

const TileCutter::TTileEncoder* ParseFormat(const std::string& value)
{
    if (const TileCutter::TTileEncoder* format = TileCutter::FindTileFormat(value))
        return format;
    // The error lists every format name, in the order TileFormats gives them.
    std::vector<std::string_view> names;
    for (const TileCutter::TTileEncoder* format : TileCutter::TileFormats())
        names.push_back(format->Name());
    throw TUsageError{Msg::BadFormat(value, names)};
}

// "#rrggbb" or a colour's French name.
TileCutter::TRgb ParseColour(const std::string& value)
{
    // Names are tried before the hexadecimal form.
    static const std::pair<std::string_view, TileCutter::TRgb> Names[] = {
        {"blanc", {255, 255, 255}}, {"noir", {0, 0, 0}}, {"gris", {128, 128, 128}}};
    for (const auto& [name, colour] : Names)
        if (value == name)
            return colour;
    const auto hex = [](char c) {
        // Returns a hex digit's value in either case, or -1 for any other character.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // The form must be exactly '#' and six hex digits. For "#FF8000", byte(1) = 15*16+15 = 255,
    // byte(3) = 8*16+0 = 128 and byte(5) = 0.
    if (value.size() == 7 && value[0] == '#' &&
        std::all_of(value.begin() + 1, value.end(), [&](char c) { return hex(c) >= 0; })) {
        const auto byte = [&](std::size_t at) { return std::uint8_t(hex(value[at]) * 16 + hex(value[at + 1])); };
        return {byte(1), byte(3), byte(5)};
    }
    std::vector<std::string_view> names;
    for (const auto& entry : Names)
        names.push_back(entry.first);
    throw TUsageError{Msg::BadColour(value, names)};
}

// The formats of the table that have (or have not) a property, by name.
std::vector<std::string_view> FormatNames(bool (*has)(const TileCutter::TTileEncoder&))
{
    // Used to list the formats that would accept a refused option.
    std::vector<std::string_view> names;
    for (const TileCutter::TTileEncoder* format : TileCutter::TileFormats())
        if (has(*format))
            names.push_back(format->Name());
    return names;
}

// What the format cannot go with: --qualite for a lossless one, --fond for one with alpha,
// --garder-type for one of its own types, a name model ending in another format's extension.
// Without --nom, the tiles are named {n}.EXT.
void CheckFormat(TArguments& parsed, const std::vector<std::string>& seen)
{
    // Dereferenced without a check, so Options.Format must hold a format whenever CheckFormat
    // runs.
    const TileCutter::TTileEncoder& format = *parsed.Options.Format;
    // Tests what was typed, not the values stored, because stored values can be defaults.
    const auto given = [&](std::string_view option) { return std::find(seen.begin(), seen.end(), option) != seen.end(); };
    if (given("--qualite") && !format.TakesQuality())
        throw TUsageError{Msg::QualityNotHere(FormatNames([](const TileCutter::TTileEncoder& f) { return f.TakesQuality(); }))};
    if (given("--fond") && format.HasAlpha())
        throw TUsageError{Msg::BackgroundNotHere(FormatNames([](const TileCutter::TTileEncoder& f) { return !f.HasAlpha(); }))};
    if (parsed.Options.Tiles.KeepType && !format.KeepsPictureType())
        throw TUsageError{Msg::KeepTypeNotHere(format.Name())};
    std::string& model = parsed.Options.Tiles.NameModel;
    // Without --nom, any model is replaced by one built from the chosen format's extension.
    if (!given("--nom")) {
        model = "{n}." + std::string(format.Extension());
        return;
    }
    // The extension is what follows the last dot, so "case.{n}.png" gives "png". A model without a
    // dot gives an empty extension.
    const std::size_t dot = model.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : model.substr(dot + 1);
    for (const TileCutter::TTileEncoder* other : TileCutter::TileFormats())
        if (other != &format && (extension == other->Extension() || extension == other->Name()))
            throw TUsageError{Msg::ModelOfAnotherFormat(model, extension, format.Name(), format.Extension())};
}

// Tile sides and overlaps: no picture is larger.
constexpr int MaxSide = int(Imaging::MaxImageSide);

// "LxH" (also "L×H") or "N" for square tiles, each from 1 to the largest side of a picture.
std::array<int, 2> ParseSize(const std::string& option, const std::string& value)
{
    // "×" is several bytes in UTF-8, so the text after it starts Times.size() bytes past it, not
    // one byte past it.
    constexpr std::string_view Times = "×";
    // When by is npos, after holds no meaningful position. It is recomputed below or never used.
    std::size_t by = value.find(Times), after = by + Times.size();
    if (by == std::string::npos) {
        by = value.find_first_of("xX");
        after = by + 1;
    }
    try {
        if (by == std::string::npos) {
            // "512" alone gives square tiles of 512 by 512.
            const int side = ParseNumber(option, value, 1, MaxSide);
            return {side, side};
        }
        // "256x128" gives by = 3 and after = 4, so the result is {256, 128}. "x5" leaves an empty
        // width, which ParseNumber refuses.
        return {ParseNumber(option, value.substr(0, by), 1, MaxSide), ParseNumber(option, value.substr(after), 1, MaxSide)};
    } catch (const TUsageError&) {
        // Any error in either number is reported once, with the whole value.
        throw TUsageError{Msg::BadSize(value)};
    }
}

// The options, each under its long name; -h is --help.
constexpr std::string_view FlagOptions[] = {"--help",  "--version",     "--bords",     "--visionneuse",
                                            "--liste", "--garder-type", "--sans-vides"};
// Every option here that SetValue does not name falls to its last branch, which sets the folder.
// Only --dossier does.
constexpr std::string_view ValueOptions[] = {"--colonnes", "--lignes",  "--dossier",   "--taches",       "--niveau",
                                             "--filtres",  "--moteur",  "--strategie", "--assembler",    "--sortie",
                                             "--pyramide", "--taille",  "--chevauchement", "--nom",
                                             "--format",   "--qualite", "--fond",  "--profondeur", "--adresse"};
// What only the grid's tiles can have.
constexpr std::string_view GridOnlyOptions[] = {"--colonnes", "--lignes", "--bords", "--nom", "--liste",
                                                "--garder-type"};
// What a picture put back together from its tiles can be asked besides its folder and output.
constexpr std::string_view AssembleOptions[] = {"--assembler", "--sortie", "--niveau", "--filtres", "--moteur",
                                                "--strategie"};

// Works on a fixed array or on the vector of options seen, since both have begin and end.
bool IsOneOf(std::string_view name, const auto& names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// What the tile size, overlap and viewer options say before they are checked together.
struct TPyramidAsked {
    // {0, 0} means --taille was not given. Non-zero sides are at least 1, because ParseSize
    // refuses anything lower.
    std::array<int, 2> TileSize{0, 0};
    // -1 means not given, so that an explicit 0 can still be told apart.
    int Overlap = -1;
    bool Viewer = false;
    // The name is kept beside the depth so that an error can quote it as typed.
    std::optional<TileCutter::TPyramidDepth> Depth;
    std::string DepthName;
    std::string Address;
};

// The depths by the names --profondeur takes.
constexpr std::pair<std::string_view, TileCutter::TPyramidDepth> DepthNames[] = {
    {"pixel", TileCutter::TPyramidDepth::pdPixel},
    {"case", TileCutter::TPyramidDepth::pdTile},
    {"une", TileCutter::TPyramidDepth::pdOne}};

TileCutter::TPyramidDepth ParseDepth(const std::string& value)
{
    // Only the three names in DepthNames are accepted, each compared exactly.
    for (const auto& [name, depth] : DepthNames)
        if (value == name)
            return depth;
    throw TUsageError{Msg::BadDepth(value)};
}

// Where the output folder will be served: an http:// or https:// address, with something after
// the scheme and no space, control character or byte that is not ASCII (it is written into
// JSON, and a client joins paths to it); without its trailing slashes.
std::string ParseAddress(const std::string& value)
{
    std::string address = value;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    // The scheme in any case, then at least one character of the server's name.
    const auto starts = [&](std::string_view scheme) {
        return address.size() > scheme.size() && address[scheme.size()] != '/' &&
               std::equal(scheme.begin(), scheme.end(), address.begin(),
                          [](char a, char b) { return a == char(std::tolower(static_cast<unsigned char>(b))); });
    };
    // The test runs on value, which has the same characters as address plus the trailing slashes.
    // Only bytes 0x21 to 0x7e pass, so space, DEL, control bytes and any non-ASCII byte are
    // refused.
    const bool clean = std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f;
    });
    if (!clean || !(starts("http://") || starts("https://")))
        throw TUsageError{Msg::BadAddress(value)};
    return address;
}

// Called once for each value option, since repeats are refused before this call.
void SetValue(TArguments& parsed, TPyramidAsked& pyramid, const std::string& option, const std::string& value)
{
    if (option == "--colonnes")
        parsed.Columns = ParseNumber(option, value, 1, 100);
    else if (option == "--lignes")
        parsed.Rows = ParseNumber(option, value, 1, 100);
    else if (option == "--pyramide")
        parsed.Pyramid.emplace().Layout = ParsePyramid(value);
    else if (option == "--taille")
        pyramid.TileSize = ParseSize(option, value);
    else if (option == "--profondeur") {
        pyramid.Depth = ParseDepth(value);
        pyramid.DepthName = value;
    } else if (option == "--adresse")
        pyramid.Address = ParseAddress(value);
    else if (option == "--chevauchement")
        pyramid.Overlap = ParseNumber(option, value, 0, MaxSide);
    else if (option == "--format")
        parsed.Options.Format = ParseFormat(value);
    else if (option == "--qualite")
        parsed.Options.Quality = ParseNumber(option, value, 1, 100);
    else if (option == "--fond")
        parsed.Options.Background = ParseColour(value);
    else if (option == "--taches")
        parsed.Options.Workers = ParseNumber(option, value, 1, 256);
    else if (option == "--niveau")
        parsed.Options.CompressionLevel = ParseNumber(option, value, 0, 9);
    else if (option == "--filtres")
        parsed.Options.Filters = ParseFilters(value);
    else if (option == "--moteur")
        parsed.Options.DeflateEngine = ParseEngine(value);
    else if (option == "--strategie")
        parsed.Options.CompressionStrategy = ParseStrategy(value);
    else if (option == "--nom") {
        try {
            // The model's constructor refuses a bad model with a Platform::Exception, which
            // becomes a usage error. What is stored is the model's Text().
            parsed.Options.Tiles.NameModel = TileCutter::TNameModel(value).Text();
        } catch (const Platform::Exception& error) {
            throw TUsageError{error.Message()};
        }
    } else if (option == "--assembler" || option == "--sortie") {
        // One branch serves both options: the ternary chooses which string receives the value.
        if (value.empty())
            throw TUsageError{Msg::EmptyValue(option)};
        (option == "--assembler" ? parsed.AssembleFolder : parsed.Output) = value;
    } else {
        if (value.empty())
            throw TUsageError{std::string(Msg::EmptyFolder)};
        parsed.Options.Folder = value;
    }
}

} // namespace

TArguments ParseArguments(const std::vector<std::string>& arguments)
{
    TArguments parsed;
    // hardware_concurrency returns 0 when the count is unknown, and then one worker is used.
    // --taches replaces this value.
    const unsigned cores = std::thread::hardware_concurrency();
    parsed.Options.Workers = cores == 0 ? 1 : int(cores);
    // The command line writes its tiles with libdeflate when the build has it.
    if (Imaging::TPngImage::DeflateEngineAvailable(Imaging::TDeflateEngine::deLibdeflate))
        parsed.Options.DeflateEngine = Imaging::TDeflateEngine::deLibdeflate;

    std::vector<std::string> seen;
    TPyramidAsked pyramid;
    bool optionsEnded = false;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string& argument = arguments[n];
        // "-" alone is the standard input, a picture like any file name.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.Images.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--option value" or "--option=value".
        std::string option = argument;
        std::optional<std::string> value;
        // The split is at the first '=', so "--nom=a=b" gives option "--nom" with value "a=b". An
        // empty value after '=' is kept as an empty string.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // Only -h has a short form. Any other one-letter option, such as "-v", is refused as
        // unknown.
        if (option == "-h")
            option = "--help";
        const bool flag = IsOneOf(option, FlagOptions);
        if (!flag && !IsOneOf(option, ValueOptions))
            throw TUsageError{Msg::UnknownOption(option)};
        // "--bords=1" is refused rather than ignored.
        if (flag && value)
            throw TUsageError{Msg::UnwantedValue(option)};
        // A script that gives an option twice has a fault of its own: neither value wins.
        if (IsOneOf(option, seen))
            throw TUsageError{Msg::Repeated(option)};
        // Recorded before the value is parsed. The later cross-checks go by this list of names.
        seen.push_back(option);

        if (option == "--help")
            parsed.Help = true;
        else if (option == "--version")
            parsed.Version = true;
        else if (option == "--bords")
            parsed.Options.Edges = true;
        else if (option == "--visionneuse")
            pyramid.Viewer = true;
        else if (option == "--liste")
            parsed.Options.Tiles.List = true;
        else if (option == "--garder-type")
            parsed.Options.Tiles.KeepType = true;
        else if (option == "--sans-vides")
            parsed.Options.Tiles.SkipEmpty = true;
        else {
            if (!value) {
                // A value given as a separate word is taken from the next argument even when it
                // starts with '-'. An option given last, with no word after it, is an error.
                if (n + 1 >= arguments.size())
                    throw TUsageError{Msg::MissingValue(option)};
                value = arguments[++n];
            }
            SetValue(parsed, pyramid, option, *value);
        }
    }
    // Help and version skip every cross-check below, including the one that requires a picture.
    if (parsed.Help || parsed.Version)
        return parsed;
    // Assembling accepts only AssembleOptions, so even --dossier or --format given with it is
    // refused. It takes no picture and needs --sortie.
    if (!parsed.AssembleFolder.empty()) {
        for (const std::string& option : seen)
            if (!IsOneOf(option, AssembleOptions))
                throw TUsageError{Msg::NotWithAssemble(option)};
        if (!parsed.Images.empty())
            throw TUsageError{Msg::ImageWithAssemble(parsed.Images.front())};
        if (parsed.Output.empty())
            throw TUsageError{std::string(Msg::AssembleWithoutOutput)};
        return parsed;
    }
    if (!parsed.Output.empty())
        throw TUsageError{std::string(Msg::OutputWithoutAssemble)};
    // Runs in both pyramid and grid modes, after assembling has returned.
    CheckFormat(parsed, seen);
    if (parsed.Pyramid) {
        for (const std::string& option : seen)
            if (IsOneOf(option, GridOnlyOptions))
                throw TUsageError{Msg::NotWithPyramid(option)};
        const TileCutter::TOutputLayout& layout = *parsed.Pyramid->Layout;
        // --visionneuse is refused when the chosen layout has no viewer.
        if (pyramid.Viewer && !layout.HasViewer())
            throw TUsageError{Msg::ViewerNeedsPyramid(TileCutter::ViewerPyramidNames())};
        // An explicit --chevauchement 0 passes, even for a layout that takes no overlap.
        if (!layout.TakesOverlap() && pyramid.Overlap > 0)
            throw TUsageError{Msg::NoOverlap(layout.Name())};
        // A square or absent --taille passes, because absent sides are both 0.
        if (pyramid.TileSize[0] != pyramid.TileSize[1])
            throw TUsageError{std::string(Msg::PyramidTilesSquare)};
        if (pyramid.Depth && !layout.TakesDepth(*pyramid.Depth)) {
            // Lists only the depth names this layout takes, in DepthNames order.
            std::vector<std::string_view> depths;
            for (const auto& [name, depth] : DepthNames)
                if (layout.TakesDepth(depth))
                    depths.push_back(name);
            throw TUsageError{Msg::DepthNotHere(pyramid.DepthName, layout.Name(), depths)};
        }
        if (!pyramid.Address.empty() && !layout.TakesAddress()) {
            std::vector<std::string_view> names;
            for (const TileCutter::TOutputLayout* other : TileCutter::OutputLayouts())
                if (other->TakesAddress())
                    names.push_back(other->Name());
            throw TUsageError{Msg::AddressNotHere(layout.Name(), names)};
        }
        parsed.Pyramid->Depth = pyramid.Depth;
        parsed.Pyramid->Address = pyramid.Address;
        parsed.Pyramid->TileSize = pyramid.TileSize[0];
        parsed.Pyramid->Overlap = pyramid.Overlap;
        parsed.Pyramid->Viewer = pyramid.Viewer;
        // Pyramid tiles get their own filter and level defaults unless the user chose them.
        if (!IsOneOf("--filtres", seen))
            parsed.Options.Filters = TileCutter::PyramidFilters;
        if (!IsOneOf("--niveau", seen))
            parsed.Options.CompressionLevel = TileCutter::PyramidCompressionLevel;
    } else {
        if (pyramid.Viewer)
            throw TUsageError{Msg::ViewerNeedsPyramid(TileCutter::ViewerPyramidNames())};
        if (pyramid.Depth || !pyramid.Address.empty())
            throw TUsageError{std::string(Msg::PyramidOptionNeedsPyramid)};
        // Tile size and grid counts are exclusive: with --taille given, --colonnes or --lignes is
        // refused.
        if (pyramid.TileSize[0] > 0 && (IsOneOf("--colonnes", seen) || IsOneOf("--lignes", seen)))
            throw TUsageError{std::string(Msg::SizeWithGrid)};
        // Sides of 0 reach the options when --taille was not given.
        parsed.Options.Tiles.TileWidth = pyramid.TileSize[0];
        parsed.Options.Tiles.TileHeight = pyramid.TileSize[1];
        // An overlap that was never given (-1) becomes 0.
        parsed.Options.Tiles.Overlap = std::max(pyramid.Overlap, 0);
    }
    if (parsed.Images.empty())
        throw TUsageError{std::string(Msg::MissingImage)};
    // Several pictures: each has a folder of its name, which two of them cannot share.
    // The standard input is read once.
    for (std::size_t n = 0; n < parsed.Images.size(); ++n)
        for (std::size_t m = 0; m < n; ++m) {
            // Two "-" are refused first, so they get this message rather than the same-name one.
            if (parsed.Images[m] == "-" && parsed.Images[n] == "-")
                throw TUsageError{std::string(Msg::StandardInputTwice)};
            // Every pair is compared, and the first clash in argument order is reported, naming
            // both pictures and their shared name.
            if (TileCutter::ImageName(parsed.Images[m]) == TileCutter::ImageName(parsed.Images[n]))
                throw TUsageError{Msg::SameImageName(parsed.Images[m], parsed.Images[n],
                                                     TileCutter::ImageName(parsed.Images[n]))};
        }
    return parsed;
}

} // namespace CarrelixCli
