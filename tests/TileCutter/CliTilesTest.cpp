// carrelix-cli's options for tiles of every use, as a user runs them: the way back from a
// folder cut with its list.
#include "TileCutter/Planning/TileLayout.h"

#include "CliRun.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sys/wait.h>

using CliTests::RunCli;
using CliTests::TInput;
using CliTests::TRun;
using TestSupport::TempDir;
using TileTests::TRawImage;

namespace {

// basn2c08.png (32 x 32 RGB) cut into 16 x 16 tiles with overlap 2 and its list, in folder/tiles.
void CutSample(const std::filesystem::path& folder)
{
    Imaging::TPngImage image;
    image.LoadFromFile(TestSupport::FixturePath("pngsuite", "basn2c08.png"));
    TileTests::CutWithList(image, TileCutter::TGridRequest::Sized(16, 16, false, 2),
                           folder / "tiles");
}

} // namespace

TEST(CarrelixCliAssemble, PutsAFolderBackTogether)
{
    TempDir folder;
    CutSample(folder.Path());
    const TRun run = RunCli(folder.Path(), {"--assembler", "tiles", "--sortie", "back.png", "--niveau", "9"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "Terminé !\n");
    EXPECT_EQ(run.Err, "");
    const TRawImage source = TileTests::ReadRaw(TestSupport::FixturePath("pngsuite", "basn2c08.png"));
    EXPECT_EQ(TileTests::CompareTile(source, TileTests::ReadRaw(folder / "back.png"), 0, 0,
                                     TileTests::StoreTable(source)),
              "");
}

TEST(CarrelixCliAssemble, ReportsABrokenFolderAndWritesNothing)
{
    TempDir folder;
    CutSample(folder.Path());
    std::filesystem::remove(folder / "tiles" / "3.png");
    const TRun run = RunCli(folder.Path(), {"--assembler", "tiles", "--sortie", "back.png"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "carrelix-cli : tiles : Erreur ! La case tiles/3.png est introuvable.\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "back.png"));
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"tiles"});
}

// The picture put back never replaces what it is made from: the list or a listed tile, by its
// name, through "..", a symbolic link or another hard link. Refused before anything is written,
// exit code 2; the folder stays as it was, byte for byte.
TEST(CarrelixCliAssemble, NeverWritesOverItsOwnTiles)
{
    const struct {
        const char* Output;
        const char* Replaced;
    } cases[] = {
        {"tiles/1.png", "tiles/1.png"},
        {"tiles/../tiles/3.png", "tiles/3.png"},
        {"tiles/tuiles.csv", "tiles/tuiles.csv"},
        {"lien.png", "tiles/2.png"},
        {"dur.png", "tiles/4.png"},
        {"lien-liste.csv", "tiles/tuiles.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        TempDir folder;
        CutSample(folder.Path());
        std::filesystem::create_symlink("tiles/2.png", folder / "lien.png");
        std::filesystem::create_symlink("tiles/tuiles.csv", folder / "lien-liste.csv");
        std::filesystem::create_hard_link(folder / "tiles" / "4.png", folder / "dur.png");
        const CliTests::TTree before = CliTests::TreeOf(folder.Path());
        const TRun run = RunCli(folder.Path(), {"--assembler", "tiles", "--sortie", c.Output});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, std::string("carrelix-cli : tiles : Erreur ! L'image à écrire (") + c.Output +
                               ") remplacerait " + c.Replaced + ", dont elle est faite : choisissez une autre sortie.\n");
        EXPECT_EQ(CliTests::TreeOf(folder.Path()), before);
    }
}

// The picture it replaces is never written into. An old picture with another name (a hard
// link): an assembly that fails once the new picture is begun (a tile of the second row missing
// or of the wrong size) leaves both names as they were, byte for byte; one that succeeds gives
// the name a new file, and the other name keeps the old picture. An old picture that may be
// written but lies in a folder where no file can be made (run as a user the folder's mode
// stops): refused before any tile is read, saying why, whatever the tiles; nothing changes.
TEST(CarrelixCliAssemble, AFailedAssemblyLeavesTheOldPictureWhole)
{
    const struct {
        const char* Name;
        void (*Spoil)(const std::filesystem::path& tiles);
        int ExitCode;
    } spoils[] = {
        {"a tile missing", [](const std::filesystem::path& tiles) { std::filesystem::remove(tiles / "4.png"); }, 1},
        {"a tile of the wrong size",
         [](const std::filesystem::path& tiles) {
             std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn6a08.png"), tiles / "4.png",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         1},
        {"nothing wrong", [](const std::filesystem::path&) {}, 0},
    };
    for (const bool closedFolder : {false, true})
        for (const auto& spoil : spoils) {
            SCOPED_TRACE(std::string(spoil.Name) + (closedFolder ? ", in a folder closed to new files" : ", hard link"));
            TempDir folder;
            CutSample(folder.Path());
            spoil.Spoil(folder / "tiles");
            if (closedFolder) {
                CliTests::MakeClosedFolderWithFile(folder / "fermé", "ancienne.png", "ancienne");
                CliTests::OpenToEveryone(folder.Path());
                const CliTests::TTree before = CliTests::TreeOf(folder.Path());
                const TRun run =
                    CliTests::RunCliUnprivileged(folder.Path(), {"--assembler", "tiles", "--sortie", "fermé/ancienne.png"});
                EXPECT_EQ(run.ExitCode, 1);
                EXPECT_EQ(run.Out, "");
                EXPECT_EQ(run.Err,
                          "carrelix-cli : tiles : Impossible de créer le fichier \"fermé/ancienne.png\". Accès refusé.\n"
                          "carrelix-cli : tiles : L'image fermé/ancienne.png n'est remplacée que par un nouveau fichier "
                          "complet, et le dossier fermé n'en accepte pas : elle reste telle quelle. Choisissez une sortie "
                          "dans un dossier où vous pouvez écrire.\n");
                EXPECT_EQ(CliTests::TreeOf(folder.Path()), before);
                continue;
            }
            TestSupport::WriteFileBytes(folder / "ancienne.png", {'a', 'n', 'c', 'i', 'e', 'n', 'n', 'e'});
            std::filesystem::create_hard_link(folder / "ancienne.png", folder / "autre-nom.png");
            const CliTests::TTree before = CliTests::TreeOf(folder.Path());
            const TRun run = RunCli(folder.Path(), {"--assembler", "tiles", "--sortie", "ancienne.png"});
            EXPECT_EQ(run.ExitCode, spoil.ExitCode) << run.Err;
            if (spoil.ExitCode != 0) {
                EXPECT_EQ(CliTests::TreeOf(folder.Path()), before);
                continue;
            }
            EXPECT_EQ(CliTests::Without(CliTests::TreeOf(folder.Path()), "ancienne.png"),
                      CliTests::Without(before, "ancienne.png"));
            EXPECT_EQ(TileTests::ReadRaw(folder / "ancienne.png").Width, 32);
        }
}

// A picture cut with --sans-vides --liste comes back whole, the tiles left out fully
// transparent: also when its last column of tiles (which gives the picture's width) or its
// first (which holds the origin) is left out, with overlap and with edges.
TEST(CarrelixCliAssemble, GivesBackTheWholePictureWithTheTilesLeftOutTransparent)
{
    const struct {
        const char* Name;
        int EmptyFrom, EmptyTo;   // columns of pixels fully transparent
        std::vector<std::string> Options;
    } cases[] = {
        {"last column left out", 6, 8, {"--taille", "2"}},
        {"first column left out", 0, 2, {"--taille", "2"}},
        {"first column left out, overlap and edges", 0, 4, {"--taille", "3", "--chevauchement", "1", "--bords"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir folder;
        std::vector<std::uint8_t> rows;   // 8 x 4, grey and alpha
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool empty = x >= c.EmptyFrom && x < c.EmptyTo;
                rows.insert(rows.end(), {std::uint8_t(x * 30 + y), std::uint8_t(empty ? 0 : 255)});
            }
        TestSupport::WriteFileBytes(folder / "a.png", TileTests::MakePng(8, 4, 8, 4, rows));
        std::vector<std::string> cut = c.Options;
        cut.insert(cut.end(), {"--sans-vides", "--liste", "--dossier", "t", "a.png"});
        const TRun cutRun = RunCli(folder.Path(), cut);
        ASSERT_EQ(cutRun.ExitCode, 0) << cutRun.Err;
        ASSERT_NE(cutRun.Err.find("transparente"), std::string::npos) << cutRun.Err;   // tiles left out
        const TRun run = RunCli(folder.Path(), {"--assembler", "t", "--sortie", "back.png"});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "Terminé !\n");
        const TRawImage back = TileTests::ReadRaw(folder / "back.png");
        ASSERT_EQ(back.Width, 8);
        ASSERT_EQ(back.Height, 4);
        ASSERT_EQ(back.ColorType, 4);
        int differences = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool empty = x >= c.EmptyFrom && x < c.EmptyTo;
                differences += back.At(x, y, 1) != (empty ? 0 : 255);
                differences += !empty && back.At(x, y, 0) != x * 30 + y;
            }
        EXPECT_EQ(differences, 0);
    }
}

TEST(CarrelixCliAssemble, RefusesArgumentsThatDoNotGoWithIt)
{
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } cases[] = {
        {{"--assembler", "tiles"}, "--assembler attend --sortie IMAGE.png, l'image à écrire"},
        {{"--assembler", "tiles", "--sortie", "b.png", "a.png"},
         "--assembler ne prend pas d'image à découper (en trop : « a.png »)"},
        {{"--assembler", "tiles", "--sortie", "b.png", "--colonnes", "3"},
         "l'option « --colonnes » ne va pas avec --assembler, qui ne découpe rien"},
        {{"--bords", "--assembler", "tiles", "--sortie", "b.png"},
         "l'option « --bords » ne va pas avec --assembler, qui ne découpe rien"},
        {{"--sortie", "b.png", "a.png"}, "--sortie ne sert qu'avec --assembler"},
        {{"--assembler=", "--sortie", "b.png"}, "la valeur de « --assembler » est vide"},
    };
    for (const auto& c : cases)
        CliTests::ExpectUsageError(c.Arguments, c.Reason);
}

namespace {

// One line of tuiles.csv, written plainly.
std::string ListLine(const std::string& file, int number, int column, int row, int x, int y, int width, int height)
{
    return file + "," + std::to_string(number) + "," + std::to_string(column) + "," + std::to_string(row) + "," +
           std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height) +
           "\n";
}

const std::string ListHeader = "fichier,numero,colonne,ligne,x,y,largeur,hauteur\n";

} // namespace

// Every valid PngSuite file cut by the command line into tiles of 7 x 5 with an overlap of 2 and
// the edges kept, by 1 worker with zlib and 3 with libdeflate: each tile holds its place grown by
// the overlap within the picture, as libpng reads the source, and the list says so.
TEST(CarrelixCliTiles, SizeOverlapAndEdgesTogetherAgainstLibpng)
{
    constexpr int TileWidth = 7, TileHeight = 5, Overlap = 2;
    for (const std::string& file : TestSupport::ValidPngSuiteFiles()) {
        const auto path = TestSupport::FixturePath("pngsuite", file);
        const TRawImage source = TileTests::ReadRaw(path);
        const int columns = (source.Width + TileWidth - 1) / TileWidth;
        const int rows = (source.Height + TileHeight - 1) / TileHeight;
        for (const auto& [workers, engine] : {std::pair{"1", "zlib"}, std::pair{"3", "libdeflate"}}) {
            SCOPED_TRACE(file + ", " + workers + " workers");
            TempDir folder;
            const TRun run = RunCli(folder.Path(), {"--taille", "7x5", "--chevauchement", "2", "--bords", "--liste",
                                                    "--taches", workers, "--moteur", engine, "--dossier", "t", path.string()});
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            std::string list = ListHeader;
            for (int k = 1; k <= columns * rows; ++k) {
                const int column = (k - 1) / rows, row = (k - 1) % rows;
                const int left = std::max(column * TileWidth - Overlap, 0);
                const int top = std::max(row * TileHeight - Overlap, 0);
                const int right = std::min((column + 1) * TileWidth + Overlap, source.Width);
                const int bottom = std::min((row + 1) * TileHeight + Overlap, source.Height);
                const std::string name = std::to_string(k) + ".png";
                list += ListLine(name, k, column + 1, row + 1, left, top, right - left, bottom - top);
                const TRawImage tile = TileTests::ReadRaw(folder / "t" / name);
                ASSERT_EQ(tile.Width, right - left) << name;
                ASSERT_EQ(tile.Height, bottom - top) << name;
                EXPECT_EQ(TileTests::CompareTile(source, tile, left, top, TileTests::StoreTable(source)), "") << name;
            }
            EXPECT_EQ(CliTests::ReadText(folder / "t" / "tuiles.csv"), list);
            EXPECT_EQ(TileTests::FolderEntries(folder / "t").size(), std::size_t(columns * rows + 1));
        }
    }
}

// Names from every field with padding; a model that names two tiles alike, or the list, is
// refused before anything is written.
TEST(CarrelixCliTiles, NamesTilesByTheirModel)
{
    const std::string picture = TestSupport::FixturePath("pngsuite", "basn2c08.png").string();   // 32 x 32
    {
        TempDir folder;
        const TRun run = RunCli(folder.Path(), {"--taille", "16x8", "--liste", "--nom", "{image}-{c:2}-{l}-{x}-{y:3}-{n:3}.png",
                                                "--dossier", "t", picture});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const std::vector<std::string> names = {
            "basn2c08-01-1-0-000-001.png", "basn2c08-01-2-0-008-002.png", "basn2c08-01-3-0-016-003.png",
            "basn2c08-01-4-0-024-004.png", "basn2c08-02-1-16-000-005.png", "basn2c08-02-2-16-008-006.png",
            "basn2c08-02-3-16-016-007.png", "basn2c08-02-4-16-024-008.png"};
        std::vector<std::string> entries = names;
        entries.push_back("tuiles.csv");
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(TileTests::FolderEntries(folder / "t"), entries);
        std::string list = ListHeader;
        for (int k = 1; k <= 8; ++k)
            list += ListLine(names[std::size_t(k - 1)], k, (k - 1) / 4 + 1, (k - 1) % 4 + 1, (k - 1) / 4 * 16,
                             (k - 1) % 4 * 8, 16, 8);
        EXPECT_EQ(CliTests::ReadText(folder / "t" / "tuiles.csv"), list);
    }
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } refused[] = {
        {{"--taille", "16", "--nom", "{c}.png"}, "le modèle de nom « {c}.png » donne le même nom « 1.png » aux cases 1 et 2"},
        {{"--colonnes", "2", "--lignes", "1", "--nom", "{l}.png"},
         "le modèle de nom « {l}.png » donne le même nom « 1.png » aux cases 1 et 2"},
        {{"--colonnes", "1", "--lignes", "1", "--liste", "--nom", "tuiles.csv"},
         "le modèle de nom « tuiles.csv » donne le nom « tuiles.csv », qui est celui de la liste des cases"},
        // Names a later cut's sweep would take for hidden files of an ended cut, and remove.
        {{"--colonnes", "2", "--lignes", "1", "--nom", ".carrelix-9999{n}-1.tmp"},
         "le modèle de nom « .carrelix-9999{n}-1.tmp » donne le nom « .carrelix-99991-1.tmp », qui est celui d'un "
         "fichier provisoire de carrelix : la découpe suivante dans ce dossier l'effacerait"},
        {{"--colonnes", "1", "--lignes", "1", "--nom", ".{n}.png.4242-0.tmp"},
         "le modèle de nom « .{n}.png.4242-0.tmp » donne le nom « .1.png.4242-0.tmp », qui est celui d'un fichier "
         "provisoire de carrelix : la découpe suivante dans ce dossier l'effacerait"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.Reason);
        TempDir folder;
        std::vector<std::string> arguments = row.Arguments;
        arguments.insert(arguments.end(), {"--dossier", "t", picture});
        const TRun run = RunCli(folder.Path(), arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "carrelix-cli : " + picture + " : " + row.Reason + "\n");
        EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
    }
}

// --garder-type: the tiles have the picture's colour type and bit depth, and its samples as the
// window's tiles hold them: colours through the file's gamma (16-bit ones byte by byte), grey
// as it is. (16-bit alpha, which the store holds to 8 bits, is refused: below.)
TEST(CarrelixCliTiles, KeepsThePicturesType)
{
    // RGB with a transparent colour and no gamma: the colour travels as it is.
    TempDir generated;
    std::vector<std::uint8_t> rgb;
    for (int n = 0; n < 40 * 30; ++n)
        rgb.insert(rgb.end(), {std::uint8_t(n % 3 * 100), std::uint8_t(n / 40), 7});
    TestSupport::WriteFileBytes(generated / "keyed.png", TileTests::MakePng(40, 30, 8, 2, rgb, {0, 100, 0, 3, 0, 7}));

    for (const std::filesystem::path& path :
         {TestSupport::FixturePath("pngsuite", "basn0g08.png"), TestSupport::FixturePath("pngsuite", "basn0g16.png"),
          TestSupport::FixturePath("pngsuite", "basn2c08.png"), TestSupport::FixturePath("pngsuite", "basn2c16.png"),
          TestSupport::FixturePath("pngsuite", "basn3p08.png"), TestSupport::FixturePath("pngsuite", "basn4a08.png"),
          TestSupport::FixturePath("pngsuite", "basn6a08.png"), TestSupport::FixturePath("pngsuite", "tbbn0g04.png"),
          TestSupport::FixturePath("pngsuite", "tbbn3p08.png"), generated / "keyed.png"}) {
        SCOPED_TRACE(path.filename().string());
        const TRawImage source = TileTests::ReadRaw(path);
        const TileTests::TGamma gamma = TileTests::StoreTable(source);
        const auto colour = [&](int value) {
            return source.BitDepth == 16 ? gamma[std::size_t(value >> 8)] << 8 | gamma[std::size_t(value & 255)]
                                         : int(gamma[std::size_t(value)]);
        };
        const bool hasColour = source.ColorType == 2 || source.ColorType == 6;
        const bool hasAlpha = source.ColorType == 4 || source.ColorType == 6;
        const auto expected = [&](int x, int y, int c) {
            const int value = source.At(x, y, c);
            if (hasAlpha && c == source.Channels - 1)
                return value;
            return hasColour ? colour(value) : value;
        };
        std::vector<std::uint8_t> palette = source.Palette;
        for (std::uint8_t& entry : palette)
            entry = gamma[entry];

        TempDir folder;
        const TRun run = RunCli(folder.Path(), {"--garder-type", "--taille", "20x12", "--bords", "--taches", "2",
                                                "--dossier", "t", path.string()});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        for (int k = 1; k <= 6; ++k) {
            const int left = (k - 1) / 3 * 20, top = (k - 1) % 3 * 12;
            const TRawImage tile = TileTests::ReadRaw(folder / "t" / (std::to_string(k) + ".png"));
            ASSERT_EQ(tile.ColorType, source.ColorType);
            ASSERT_EQ(tile.BitDepth, source.BitDepth);
            EXPECT_EQ(tile.Palette, palette);
            EXPECT_EQ(tile.PaletteAlpha, source.PaletteAlpha);
            EXPECT_EQ(tile.HasKey, source.HasKey);
            EXPECT_EQ(tile.KeyGrey, source.KeyGrey);
            EXPECT_EQ(tile.KeyRed, source.KeyRed);
            EXPECT_EQ(tile.KeyGreen, source.KeyGreen);
            EXPECT_EQ(tile.KeyBlue, source.KeyBlue);
            ASSERT_EQ(tile.Width, std::min(20, source.Width - left));
            ASSERT_EQ(tile.Height, std::min(12, source.Height - top));
            int differences = 0;
            for (int y = 0; y < tile.Height; ++y)
                for (int x = 0; x < tile.Width; ++x)
                    for (int c = 0; c < tile.Channels; ++c)
                        differences += tile.At(x, y, c) != expected(left + x, top + y, c);
            EXPECT_EQ(differences, 0) << "tile " << k;
        }
    }
}

// Pictures whose type the tiles cannot keep exactly are refused before anything is written
// rather than cut into tiles whose pixels would differ: an RGB picture whose transparent colour
// and gamma cannot both be kept, and 16-bit alpha (grey and RGB), which would lose its low byte
// (0x4ac6 as 0x4a4a; --sans-vides would then leave out a tile of alpha 0x00ff).
TEST(CarrelixCliTiles, RefusesATypeThatCannotBeKept)
{
    const std::string gamma = "Erreur ! Les cases ne peuvent pas garder le type de cette image : sa couleur "
                              "transparente ne désigne plus les mêmes pixels une fois le gamma appliqué (découpez-la "
                              "sans garder le type).";
    const std::string alpha = "Erreur ! Les cases ne peuvent pas garder le type de cette image : son canal alpha de 16 "
                              "bits n'y serait gardé qu'à 8 bits de précision (0x4ac6 deviendrait 0x4a4a) ; "
                              "découpez-la sans garder le type.";
    for (const auto& [file, reason] : {std::pair{"tbrn2c08.png", gamma}, std::pair{"basn4a16.png", alpha},
                                       std::pair{"basn6a16.png", alpha}}) {
        SCOPED_TRACE(file);
        const std::string picture = TestSupport::FixturePath("pngsuite", file).string();
        TempDir folder;
        const TRun run = RunCli(folder.Path(), {"--garder-type", "--sans-vides", "--bords", "--dossier", "t", picture});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "carrelix-cli : " + picture + " : " + reason + "\n");
        EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
    }
}

// --sans-vides: the fully transparent tiles are not written and are listed without a file, the
// others keep their numbers, in bands and with several workers; the summary counts them.
TEST(CarrelixCliTiles, LeavesOutFullyTransparentTiles)
{
    // 8 x 4 grey and alpha: the left half transparent but for the pixel (1, 3).
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            rows.push_back(std::uint8_t(x * 30));
            rows.push_back(x >= 4 || (x == 1 && y == 3) ? 255 : 0);
        }
    for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(workers);
        TempDir folder;
        TestSupport::WriteFileBytes(folder / "a.png", TileTests::MakePng(8, 4, 8, 4, rows));
        const TRun run = RunCli(folder.Path(), {"--sans-vides", "--liste", "--taille", "2", "--taches", workers,
                                                "--dossier", "t", "a.png"});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "Terminé !\n");
        EXPECT_EQ(run.Err, "carrelix-cli : a.png : 3 cases entièrement transparentes n'ont pas été écrites\n");
        // Tiles of 2 x 2, 4 columns of 2 rows: the left half is tiles 1 to 4, of which tile 2
        // (column 1, row 2) holds the visible pixel (1, 3).
        EXPECT_EQ(TileTests::FolderEntries(folder / "t"),
                  (std::vector<std::string>{"2.png", "5.png", "6.png", "7.png", "8.png", "tuiles.csv"}));
        EXPECT_EQ(CliTests::ReadText(folder / "t" / "tuiles.csv"),
                  ListHeader + ListLine("", 1, 1, 1, 0, 0, 2, 2) + ListLine("2.png", 2, 1, 2, 0, 2, 2, 2) +
                      ListLine("", 3, 2, 1, 2, 0, 2, 2) + ListLine("", 4, 2, 2, 2, 2, 2, 2) +
                      ListLine("5.png", 5, 3, 1, 4, 0, 2, 2) + ListLine("6.png", 6, 3, 2, 4, 2, 2, 2) +
                      ListLine("7.png", 7, 4, 1, 6, 0, 2, 2) + ListLine("8.png", 8, 4, 2, 6, 2, 2, 2));
    }
}

// Several pictures in one call: each into a folder of its name; one that fails in the middle is
// reported on its own line and the others are still cut; exit 1, and a last line that counts.
TEST(CarrelixCliTiles, CutsSeveralPicturesAndGoesOnPastOneThatFails)
{
    TempDir folder;
    std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn2c08.png"), folder / "a.png");
    TestSupport::WriteFileBytes(folder / "b.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn0g08.png"), folder / "c.png");
    const TRun run = RunCli(folder.Path(), {"--colonnes", "2", "--lignes", "2", "--nom", "{image}_{n}.png",
                                            "--dossier", "out", "a.png", "b.png", "c.png"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "2 images découpées, 1 en erreur\n");
    EXPECT_EQ(run.Err.rfind("carrelix-cli : b.png : ", 0), 0u) << run.Err;
    // The reader's message, then what the command line saw of the file (no PNG file).
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
    EXPECT_EQ(TileTests::FolderEntries(folder / "out"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(TileTests::FolderEntries(folder / "out" / "a"),
              (std::vector<std::string>{"a_1.png", "a_2.png", "a_3.png", "a_4.png"}));
    EXPECT_EQ(TileTests::FolderEntries(folder / "out" / "c"),
              (std::vector<std::string>{"c_1.png", "c_2.png", "c_3.png", "c_4.png"}));

    const TRun good = RunCli(folder.Path(), {"--dossier", "again", "a.png", "c.png"});
    EXPECT_EQ(good.ExitCode, 0) << good.Err;
    EXPECT_EQ(good.Out, "Terminé ! 2 images découpées, 0 en erreur\n");
    EXPECT_EQ(TileTests::FolderEntries(folder / "again" / "c").size(), 80u);
}

// A collection spread by GNU parallel, one picture per job: its exit code counts the jobs that
// failed, as the README shows.
TEST(CarrelixCliTiles, RunsUnderGnuParallel)
{
    if (std::system("parallel --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    TempDir folder;
    for (const char* name : {"basn2c08.png", "basn0g08.png", "basn6a08.png"})
        std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", name), folder / name);
    TestSupport::WriteFileBytes(folder / "broken.png", {'n', 'o'});
    const std::string command = "cd '" + folder.Path().string() + "' && parallel --will-cite -j 2 '" CARRELIX_CLI
                                "' --taille 16 --liste --dossier 'tuiles/{/.}' {} ::: *.png >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << CliTests::ReadText(folder / "err.txt");
    EXPECT_EQ(TileTests::FolderEntries(folder / "tuiles"),
              (std::vector<std::string>{"basn0g08", "basn2c08", "basn6a08"}));
    for (const char* name : {"basn0g08", "basn2c08", "basn6a08"})
        EXPECT_EQ(TileTests::FolderEntries(folder / "tuiles" / name),
                  (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png", "tuiles.csv"}));
}

// A picture's name becomes a path (the folder of each of several pictures, {image}, a pyramid's
// names) by one rule: "..png" and "...png", whose names without ".png" would be "." and "..",
// are named "image" as ".png" is. Nothing outside the output folder changes, byte for byte.
TEST(CarrelixCliTiles, APicturesNameNeverLeavesTheOutputFolder)
{
    const struct {
        std::vector<std::string> Arguments;
        std::vector<std::string> Out;   // the entries of out/
        std::string Below;              // a folder of out/ and its entries
        std::vector<std::string> BelowEntries;
    } cases[] = {
        {{"...png", "autre.png"}, {"autre", "image"}, "image", {"1.png", "2.png"}},
        {{"..png", "autre.png"}, {"autre", "image"}, "image", {"1.png", "2.png"}},
        {{"--nom", "{image}_{n}.png", "..png"}, {"image_1.png", "image_2.png"}, "", {}},
        {{"--pyramide", "dzi", "--taille", "16", "...png"}, {"image.dzi", "image_files"}, "image_files",
         {"0", "1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.front() + " " + c.Arguments.back());
        TempDir folder;
        for (const char* name : {"...png", "..png", "autre.png"})
            std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn2c08.png"), folder / name);
        TestSupport::WriteFileBytes(folder / "1.png", {'g', 'a', 'r', 'd', 'e'});
        std::vector<std::string> arguments = {"--dossier", "out"};
        if (c.Arguments.front() != "--pyramide")
            arguments.insert(arguments.end(), {"--colonnes", "2", "--lignes", "1"});
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        const CliTests::TTree before = CliTests::TreeOf(folder.Path());
        const TRun run = RunCli(folder.Path(), arguments);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(CliTests::Without(CliTests::TreeOf(folder.Path()), "out"), before);
        ASSERT_TRUE(std::filesystem::is_directory(folder / "out"));
        EXPECT_EQ(TileTests::FolderEntries(folder / "out"), c.Out);
        if (!c.Below.empty()) {
            EXPECT_EQ(TileTests::FolderEntries(folder / "out" / c.Below), c.BelowEntries);
        }
    }
}

// A symbolic link planted at the list's name, leading out of the output folder, is replaced by
// the list as a tile's name is: the file it leads to stays as it was.
TEST(CarrelixCliTiles, ALinkAtTheListsNameIsReplacedNotWrittenThrough)
{
    TempDir folder;
    std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn2c08.png"), folder / "a.png");
    TestSupport::WriteFileBytes(folder / "dehors.csv", {'d', 'e', 'h', 'o', 'r', 's'});
    std::filesystem::create_directory(folder / "t");
    std::filesystem::create_symlink("../dehors.csv", folder / "t" / "tuiles.csv");
    const CliTests::TTree before = CliTests::TreeOf(folder.Path());
    const TRun run = RunCli(folder.Path(), {"--colonnes", "2", "--lignes", "1", "--liste", "--dossier", "t", "a.png"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(CliTests::Without(CliTests::TreeOf(folder.Path()), "t"), CliTests::Without(before, "t"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "t" / "tuiles.csv"));
    EXPECT_EQ(CliTests::ReadText(folder / "t" / "tuiles.csv"),
              ListHeader + ListLine("1.png", 1, 1, 1, 0, 0, 16, 32) + ListLine("2.png", 2, 2, 1, 16, 0, 16, 32));
}

// Files named as this cut's tiles that an earlier cut left and this one does not replace are
// told whatever names the tiles have: with --nom, and at the numbers --sans-vides leaves out.
// They stay as they were.
TEST(CarrelixCliTiles, SpeaksOfFilesAnEarlierCutLeftWithAnyNames)
{
    std::vector<std::uint8_t> rows;   // 8 x 4 grey and alpha, the left half transparent
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            rows.insert(rows.end(), {std::uint8_t(x * 30), std::uint8_t(x >= 4 ? 255 : 0)});
    const std::string tail = " : découpez dans un dossier vide pour ne pas les mêler aux nouvelles cases\n";
    const struct {
        const char* Name;
        std::vector<std::string> Earlier;   // options of the earlier cut
        std::vector<std::string> Planted;   // files put in t/ besides
        std::vector<std::string> Now;
        std::string Err;
    } cases[] = {
        {"--nom", {"--colonnes", "4", "--lignes", "1", "--nom", "{image}_{n:2}.png"}, {"notes.png", "a_x.png"},
         {"--colonnes", "2", "--lignes", "1", "--nom", "{image}_{n:2}.png"},
         "carrelix-cli : a.png : attention : le dossier « t » garde 2 fichiers d'une découpe précédente nommés comme "
         "les cases de celle-ci, qui ne les a pas remplacés (a_03.png … a_04.png)" + tail},
        {"--sans-vides", {}, {"1.png", "3.png", "9.png", "01.txt"}, {"--sans-vides", "--taille", "2", "--liste"},
         "carrelix-cli : a.png : attention : le dossier « t » garde 3 fichiers d'une découpe précédente nommés comme "
         "les cases de celle-ci, qui ne les a pas remplacés (1.png … 9.png)" + tail +
             "carrelix-cli : a.png : 4 cases entièrement transparentes n'ont pas été écrites\n"},
        {"--sans-vides, one", {}, {"2.png"}, {"--sans-vides", "--taille", "2"},
         "carrelix-cli : a.png : attention : le dossier « t » garde 1 fichier d'une découpe précédente nommé comme "
         "les cases de celle-ci, qui ne l'a pas remplacé (2.png)" + tail +
             "carrelix-cli : a.png : 4 cases entièrement transparentes n'ont pas été écrites\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir folder;
        TestSupport::WriteFileBytes(folder / "a.png", TileTests::MakePng(8, 4, 8, 4, rows));
        std::filesystem::create_directory(folder / "t");
        if (!c.Earlier.empty()) {
            std::vector<std::string> earlier = c.Earlier;
            earlier.insert(earlier.end(), {"--dossier", "t", "a.png"});
            ASSERT_EQ(RunCli(folder.Path(), earlier).ExitCode, 0);
        }
        for (const std::string& name : c.Planted)
            TestSupport::WriteFileBytes(folder / "t" / name, {'v', 'i', 'e', 'u', 'x'});
        const CliTests::TTree before = CliTests::TreeOf(folder / "t");
        std::vector<std::string> now = c.Now;
        now.insert(now.end(), {"--dossier", "t", "a.png"});
        const TRun run = RunCli(folder.Path(), now);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, c.Err);
        const CliTests::TTree after = CliTests::TreeOf(folder / "t");
        for (const char* name : {"a_03.png", "a_04.png"})
            if (before.contains(name)) {
                EXPECT_EQ(after.at(name), before.at(name)) << name;
            }
        for (const std::string& name : c.Planted)
            EXPECT_EQ(CliTests::ReadText(folder / "t" / name), "vieux") << name;
    }
}

// A fault found after the last row (here the end chunk's CRC) publishes no tile and no list,
// by name and through a pipe, with every option that writes files: an older list stays as it was.
TEST(CarrelixCliTiles, ALateFaultPublishesNeitherTilesNorList)
{
    std::vector<std::uint8_t> bytes = TestSupport::ReadFileBytes(TestSupport::FixturePath("pngsuite", "basn6a08.png"));
    bytes.back() ^= 0xFF;   // the CRC of IEND
    for (const TInput input : {TInput::None, TInput::Pipe}) {
        SCOPED_TRACE(input == TInput::Pipe ? "pipe" : "by name");
        TempDir folder;
        TestSupport::WriteFileBytes(folder / "late.png", bytes);
        std::filesystem::create_directory(folder / "t");
        TestSupport::WriteFileBytes(folder / "t" / "tuiles.csv", {'o', 'l', 'd'});
        const TRun run = RunCli(folder.Path(),
                                {"--taille", "8", "--chevauchement", "1", "--bords", "--liste", "--sans-vides",
                                 "--garder-type", "--nom", "{image}_{n:2}.png", "--taches", "3", "--dossier", "t",
                                 input == TInput::Pipe ? "-" : "late.png"},
                                input, "late.png");
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("(erreur crc)"), std::string::npos) << run.Err;
        EXPECT_EQ(TileTests::FolderEntries(folder / "t"), std::vector<std::string>{"tuiles.csv"});
        EXPECT_EQ(CliTests::ReadText(folder / "t" / "tuiles.csv"), "old");
    }
}
