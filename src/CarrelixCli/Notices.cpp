/*
 * Builds the warnings and remarks the command line writes about a picture, together with the
 * Messages texts for them declared in CliMessages.h. GridNotices computes the grid from the
 * arguments and options. It then warns about a grid larger than asked, pixels left out, and
 * higher-numbered tile files found in the output folder. InputRemark looks at the start of the
 * input and, for a regular file, walks its chunks to spot a picture that is not PNG, is too short
 * or is truncated. PictureLines puts the program and picture prefix, with the picture named by
 * PictureName, on every line of such a text.
 */
#include "CarrelixCli/Notices.h"

#include "CarrelixCli/CliMessages.h"
#include "TileCutter/Planning/Grid.h"
#include "TileCutter/Commands/GridCut.h"
#include "TileCutter/Engine/PictureStream.h"
#include "TileCutter/TileErrors.h"

#include "Imaging/PNGImage/ByteOrder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>

namespace CarrelixCli {

namespace Messages {

namespace {

std::string Count(int n, const std::string& singular, const std::string& plural)
{
    // n == 1 is the only singular, so 0 reads « 0 colonnes ».
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

} // namespace

std::string DroppedPixels(int gridColumns, int gridRows, int columns, int rows)
{
    std::string what, where;
    // Which of columns and rows are above zero picks the wording; when neither is, the last branch
    // speaks of « 0 lignes ».
    if (columns > 0 && rows > 0) {
        what = Count(columns, "colonne", "colonnes") + " et " + Count(rows, "ligne", "lignes");
        where = "à droite et en bas";
    } else if (columns > 0) {
        what = Count(columns, "colonne", "colonnes");
        where = "à droite";
    } else {
        what = Count(rows, "ligne", "lignes");
        where = "en bas";
    }
    return "attention : la grille de " + std::to_string(gridColumns) + " × " + std::to_string(gridRows) +
           " cases laisse de côté " + what + " de pixels, " + where + " (--bords les garde)";
}

std::string MoreTiles(bool columns, int asked, int written, int tileSize, int pictureSize)
{
    const std::string noun = columns ? "colonnes" : "lignes";
    // Worked example: MoreTiles(true, 40, 50, 2, 100) reads « 40 colonnes demandées, 50 écrites :
    // des cases de 2 pixels de large tiennent 50 fois dans les 100 de l'image ».
    return "attention : " + std::to_string(asked) + " " + noun + " demandées, " + std::to_string(written) +
           " écrites : des cases de " + Count(tileSize, "pixel", "pixels") + (columns ? " de large" : " de haut") +
           " tiennent " + std::to_string(written) + " fois dans les " + std::to_string(pictureSize) + " de l'image";
}

std::string StaleTiles(const std::string& folder, int count, int first, int last, int written)
{
    // Only first and last are named, so files 81, 90 and 96 give count 3 and « 81.png à 96.png »,
    // even with gaps between them.
    const std::string files = count == 1 ? std::to_string(first) + ".png"
                                         : std::to_string(first) + ".png à " + std::to_string(last) + ".png";
    return "attention : le dossier « " + folder + " » garde " + Count(count, "case", "cases") +
           " d'une découpe précédente (" + files + ") ; cette découpe n'écrit que 1.png à " +
           std::to_string(written) + ".png";
}

} // namespace Messages

std::string PictureName(const std::string& argument)
{
    // Only the exact argument "-" becomes the standard input's name.
    return argument == "-" ? std::string(Messages::StandardInput) : argument;
}

std::string PictureLines(const std::string& picture, const std::string& text)
{
    const std::string prefix = "carrelix-cli : " + picture + " : ";
    std::string lines;
    std::size_t start = 0;
    // Cuts text at each '\n' and prefixes every piece, a length of npos taking the rest. The
    // do-while turns an empty text into one prefixed empty line. A text ending in '\n' gets no
    // empty line after it, since the loop stops when start reaches the size.
    do {
        const std::size_t end = text.find('\n', start);
        lines += prefix + text.substr(start, end == std::string::npos ? end : end - start) + '\n';
        start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos && start < text.size());
    return lines;
}

namespace {

// The number of a tile file name ("96.png"), or 0 for any other name.
int TileNumber(const std::string& name)
{
    constexpr std::string_view Extension = ".png";
    // Rejects a name no longer than ".png", one with another ending, and one starting with '0', so
    // "07.png" and "0.png" never count as tile numbers.
    if (name.size() <= Extension.size() || name.compare(name.size() - Extension.size(), Extension.size(), Extension) != 0 ||
        name[0] == '0')
        return 0;
    int number = 0;
    const char* end = name.data() + name.size() - Extension.size();
    // Every character before the extension must belong to the number. With "12a.png", last falls
    // short of end, and a number beyond int makes from_chars fail; both give 0.
    const auto [last, error] = std::from_chars(name.data(), end, number);
    return error == std::errc() && last == end ? number : 0;
}

} // namespace

std::vector<std::string> GridNotices(const TArguments& arguments, const TileCutter::TCutOptions& options,
                                     const TPictureSize& size)
{
    TileCutter::TGrid grid;
    // The grid comes from GridRequest and ComputeGrid, using the picture's size and the column,
    // row and option values.
    const TileCutter::TGridRequest request = TileCutter::GridRequest(arguments.Columns, arguments.Rows, options);
    try {
        grid = TileCutter::ComputeGrid(size.Width, size.Height, request);
    } catch (const Platform::Exception&) {
        return {};
    }
    std::vector<std::string> notices;
    // A counted grid has more columns (rows) than asked where another whole tile fits in what
    // the division leaves (100 pixels over 40 columns: tiles of 2, 50 columns).
    if (!request.BySize && grid.Columns > request.Columns)
        notices.push_back(Messages::MoreTiles(true, request.Columns, grid.Columns, grid.TileWidth, size.Width));
    if (!request.BySize && grid.Rows > request.Rows)
        notices.push_back(Messages::MoreTiles(false, request.Rows, grid.Rows, grid.TileHeight, size.Height));
    // These are the pixels right of and below the whole tiles; a width of 107 with 10 tiles of 10
    // leaves 7. With --bords no warning is given.
    const int droppedColumns = size.Width - grid.Columns * grid.TileWidth;
    const int droppedRows = size.Height - grid.Rows * grid.TileHeight;
    if (!options.Edges && (droppedColumns > 0 || droppedRows > 0))
        notices.push_back(Messages::DroppedPixels(grid.Columns, grid.Rows, droppedColumns, droppedRows));
    // Older tiles of the window's names with higher numbers than this cut's; of other names, or
    // at the numbers --sans-vides leaves out, the cut speaks once it knows what it wrote.
    if (!TileCutter::TNameModel(options.Tiles.NameModel).IsDefault() || options.Tiles.SkipEmpty)
        return notices;

    // first starts at the int maximum, so the first stale number replaces it through min.
    int count = 0, first = std::numeric_limits<int>::max(), last = 0;
    std::error_code error;
    // A folder that cannot be opened, such as one that does not exist yet, or an error partway
    // through the listing, simply ends the scan with what has been counted so far.
    for (std::filesystem::directory_iterator entry(options.Folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const int number = TileNumber(entry->path().filename().string());
        // Numbers 1 to Count() are written over by this cut, so only higher ones are stale: 81.png
        // to 96.png after a 10 × 8 grid of 80 tiles. Names that give 0 never pass.
        if (number > grid.Count()) {
            ++count;
            first = std::min(first, number);
            last = std::max(last, number);
        }
    }
    if (count > 0)
        notices.push_back(Messages::StaleTiles(options.Folder.string(), count, first, last, grid.Count()));
    return notices;
}

std::string InputRemark(TileCutter::TPictureStream& input, const std::string& argument)
{
    // The input as named in the text: « l'entrée standard » for "-", otherwise the argument in
    // guillemets.
    const std::string name = argument == "-" ? std::string("l'entrée standard") : "« " + argument + " »";
    // The eight-byte signature every PNG file starts with.
    constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
    std::string head;
    try {
        head = input.Head();
    } catch (const Platform::Exception&) {
        return {};   // the reading error says enough
    }
    // A regular file, or "-", that gave no bytes still gets the too-short remark below, with 0
    // bytes.
    if (!input.RegularFile() && head.empty() && argument != "-")
        return {};   // a device or a FIFO that gave nothing: the reading error says so
    if (head.size() < Signature.size() || head.compare(0, Signature.size(), Signature) != 0) {
        // A head that is the start of the signature is a file cut off before its end. Anything
        // else is named by its leading bytes when they match one of the kinds tested.
        if (head.size() < Signature.size() && Signature.starts_with(head))
            return name + " est trop court pour être une image PNG (" + std::to_string(head.size()) + " octets)";
        std::string kind;
        if (head.starts_with("\xff\xd8\xff"))
            kind = "JPEG";
        else if (head.starts_with("GIF87a") || head.starts_with("GIF89a"))
            kind = "GIF";
        else if (head.size() >= 12 && head.starts_with("RIFF") && head.compare(8, 4, "WEBP") == 0)
            kind = "WebP";
        else if (head.starts_with("BM"))
            kind = "BMP";
        else if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4)))
            kind = "TIFF";
        if (!kind.empty())
            return name + " n'est pas une image PNG : c'est une image " + kind + " (convertissez-la en PNG)";
        return name + " n'est pas une image PNG : il ne commence pas par la signature d'un fichier PNG";
    }
    // The chunk walk below needs Size and SetPosition, so only regular files go on to it.
    if (!input.RegularFile())
        return {};
    // The chunks one after the other, by their lengths: a file cut short ends inside one, or
    // before the end chunk.
    try {
        const std::int64_t size = input.Size();
        std::int64_t at = std::int64_t(Signature.size());
        bool ended = false;
        std::uint8_t chunk[8];
        // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so
        // the next chunk starts 12 + length bytes on. The walk stops at IEND or once fewer than 8
        // bytes remain.
        while (at + 8 <= size) {
            input.SetPosition(at);
            if (input.Read(chunk, sizeof chunk) != sizeof chunk)
                break;
            if (std::string_view(reinterpret_cast<const char*>(chunk) + 4, 4) == "IEND") {
                ended = true;
                break;
            }
            at += 12 + std::int64_t(Imaging::ReadU32BE(chunk));
        }
        // IEND itself needs its 12 bytes: with IEND at 88, a 100-byte file passes and a 99-byte
        // one is reported as truncated.
        if (ended && at + 12 <= size)
            return {};
        // Reached when the chunk lengths run past the end before IEND, or when IEND is incomplete;
        // the size quoted is that of the whole file.
        return name + " s'arrête avant la fin de l'image (" + std::to_string(size) +
               " octets) : le fichier est tronqué, sans doute copié ou téléchargé en partie";
    } catch (const Platform::Exception&) {
        return {};   // the reading error says enough
    }
}

} // namespace CarrelixCli
