// carrelix-cli --format, --qualite and --fond as a user runs them: what they refuse, the names,
// descriptors, lists and viewer pages of WebP and JPEG tiles, and the way back from them. The
// pixels of the tiles are checked in TileFormatsTest, the pages in real browsers in ViewerTest.
#include "Support/TestSupport.h"
#include "CliRun.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;
using TileTests::FilesBelow;
using CliTests::RunCli;
using CliTests::TRun;
using TestSupport::TempDir;

namespace {

// Copies a file of the PNG suite under a new name in the test folder; fs::copy_file with its
// default options throws when the target already exists, so each name is copied into a fresh
// folder only once.
void CopySuiteFile(const std::string& name, const fs::path& to)
{
    fs::copy_file(TileTests::SuiteFile(name), to);
}

} // namespace

TEST(CarrelixCliFormats, RefusesWhatTheFormatsCannotDo)
{
    // Each row pairs the arguments with the reason ExpectUsageError must see. The rows cover an
    // unknown format, quality outside 1 to 100 in both spellings of an option, --qualite and
    // --fond without the format they need (png is taken when --format is absent), a colour of five
    // hex digits, --garder-type with a lossy-free or lossy non-PNG format, a name model whose
    // extension contradicts the format, and --format with --assembler.
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } cases[] = {
        {{"--format", "gif", "a.png"}, "format de cases inconnu « gif » : les formats sont png, webp et jpeg"},
        {{"--format", "jpeg", "--qualite", "0", "a.png"},
         "valeur incorrecte « 0 » pour « --qualite » : un nombre entier de 1 à 100 est attendu"},
        {{"--format=webp", "--qualite=101", "a.png"},
         "valeur incorrecte « 101 » pour « --qualite » : un nombre entier de 1 à 100 est attendu"},
        {{"--qualite", "80", "a.png"}, "« --qualite » ne vaut que pour les formats webp et jpeg"},
        {{"--format", "png", "--qualite", "80", "--pyramide", "dzi", "a.png"},
         "« --qualite » ne vaut que pour les formats webp et jpeg"},
        {{"--fond", "blanc", "a.png"}, "« --fond » ne vaut que pour le format jpeg, qui n'a pas de transparence"},
        {{"--format", "webp", "--fond", "#ffffff", "a.png"},
         "« --fond » ne vaut que pour le format jpeg, qui n'a pas de transparence"},
        {{"--format", "jpeg", "--fond", "violet", "a.png"},
         "couleur inconnue « violet » pour « --fond » : #rrggbb (six chiffres hexadécimaux) ou blanc, noir, gris"},
        {{"--format", "jpeg", "--fond", "#12345", "a.png"},
         "couleur inconnue « #12345 » pour « --fond » : #rrggbb (six chiffres hexadécimaux) ou blanc, noir, gris"},
        {{"--format", "jpeg", "--garder-type", "a.png"},
         "« --garder-type » ne va qu'avec le format png : les cases jpeg ont leurs propres types"},
        {{"--format", "webp", "--garder-type", "a.png"},
         "« --garder-type » ne va qu'avec le format png : les cases webp ont leurs propres types"},
        {{"--format", "jpeg", "--nom", "{n}.png", "a.png"},
         "le modèle de noms « {n}.png » finit par .png, mais les cases sont en jpeg (.jpg)"},
        {{"--assembler", "cases", "--sortie", "b.png", "--format", "webp"},
         "l'option « --format » ne va pas avec --assembler, qui ne découpe rien"},
    };
    // Rows are checked one by one, so every reason is reported even when an earlier row fails.
    for (const auto& row : cases)
        CliTests::ExpectUsageError(row.Arguments, row.Reason);
}

// A tile wider than its format holds (WebP: 16383 pixels a side, JPEG: 65500) is refused with
// the reason before anything is written, in a grid and in a pyramid; a tile of the largest side
// the format holds is written.
TEST(CarrelixCliFormats, RefusesTilesLargerThanTheFormatHolds)
{
    // Width is that of a one-row grey picture, so a tile's widest side is its width. With 16384
    // pixels, one column, a 16400-wide tile clipped by --bords and a pyramid tile of 16384 all
    // give a 16384-wide tile, one over WebP's 16383. A tile of 16383 and a pyramid tile of 8192
    // fit. For JPEG, 65501 is refused and 65500 passes.
    const struct {
        int Width;
        std::vector<std::string> Arguments;
        std::string Err;   // "" when the cut succeeds
    } cases[] = {
        {16384, {"--format", "webp", "--colonnes", "1", "--lignes", "1"},
         "Erreur ! Les cases demandées mesurent jusqu'à 16384 × 1 pixels ; le format webp n'en accepte que 16383 de "
         "côté. Choisissez des cases plus petites."},
        {16384, {"--format", "webp", "--taille", "16400x1", "--bords"},
         "Erreur ! Les cases demandées mesurent jusqu'à 16384 × 1 pixels ; le format webp n'en accepte que 16383 de "
         "côté. Choisissez des cases plus petites."},
        {16384, {"--format", "webp", "--pyramide", "dzi", "--taille", "16384"},
         "Erreur ! Les cases demandées mesurent jusqu'à 16384 × 1 pixels ; le format webp n'en accepte que 16383 de "
         "côté. Choisissez des cases plus petites."},
        {16384, {"--format", "webp", "--taille", "16383x1"}, ""},
        {16384, {"--format", "webp", "--pyramide", "dzi", "--taille", "8192"}, ""},
        {65501, {"--format", "jpeg", "--colonnes", "1", "--lignes", "1"},
         "Erreur ! Les cases demandées mesurent jusqu'à 65501 × 1 pixels ; le format jpeg n'en accepte que 65500 de "
         "côté. Choisissez des cases plus petites."},
        {65500, {"--format", "jpeg", "--colonnes", "1", "--lignes", "1"}, ""},
    };
    for (const auto& c : cases) {
        // A new folder per case, so the check that only long.png remains sees nothing left by
        // another case.
        TempDir folder;
        // Bit depth 8, colour type 0 (grey), one row of Width bytes all 77, one byte per pixel.
        TestSupport::WriteFileBytes(folder / "long.png", TileTests::MakePng(c.Width, 1, 8, 0,
                                                                             std::vector<std::uint8_t>(c.Width, 77)));
        std::vector<std::string> arguments = c.Arguments;
        // The case's options come first, then the output folder and the picture last, as a user
        // types them.
        arguments.insert(arguments.end(), {"--dossier", "sortie", "long.png"});
        const TRun run = RunCli(folder.Path(), arguments);
        // The printed arguments name the failing case in every expectation below.
        const std::string trace = ::testing::PrintToString(arguments);
        // An empty Err marks a size the format holds: the run must succeed and write at least one
        // file under sortie.
        if (c.Err.empty()) {
            EXPECT_EQ(run.ExitCode, 0) << trace << run.Err;
            EXPECT_FALSE(FilesBelow(folder / "sortie").empty()) << trace;
            continue;
        }
        EXPECT_EQ(run.ExitCode, 1) << trace;
        // The reason is prefixed by the program and the picture's name, and ends the output with
        // one newline.
        EXPECT_EQ(run.Err, "carrelix-cli : long.png : " + c.Err + "\n") << trace;
        // Only the picture remains, so not even the sortie folder was made before the refusal.
        EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"long.png"}) << trace;
    }
}

// The grid's default names, its list and the descriptors and viewer page of each pyramid name
// the format's files.
TEST(CarrelixCliFormats, NamesDescribesAndListsTheFilesOfTheFormat)
{
    TempDir folder;
    // The 32 x 32 picture makes every tile size below easy to trace.
    CopySuiteFile("basn2c08.png", folder / "photo.png");   // 32 x 32

    // Two columns and one row of 32 x 32 give two tiles of 16 x 32, named 1 and 2 with the
    // format's extension. --liste adds tuiles.csv beside them.
    TRun run = RunCli(folder.Path(), {"--format", "webp", "--colonnes", "2", "--lignes", "1", "--liste",
                                      "--dossier", "grille", "photo.png"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FilesBelow(folder / "grille"), (std::set<std::string>{"1.webp", "2.webp", "tuiles.csv"}));
    // In the list, columns, rows and numbers count from 1 while x and y count pixels from 0, so
    // tile 2 starts at x = 16.
    EXPECT_EQ(CliTests::ReadText(folder / "grille" / "tuiles.csv"),
              "fichier,numero,colonne,ligne,x,y,largeur,hauteur\n1.webp,1,1,1,0,0,16,32\n2.webp,2,2,1,16,0,16,32\n");

    // A Deep Zoom pyramid of 32 x 32 in tiles of 16 has levels 0 to 5 (32 = 2^5). Only level 5, at
    // full size, needs 2 x 2 tiles. The smaller levels fit in one tile each, and every file takes
    // .jpg.
    run = RunCli(folder.Path(), {"--format", "jpeg", "--qualite", "90", "--pyramide", "dzi", "--taille", "16",
                                 "--dossier", "dzi", "photo.png"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FilesBelow(folder / "dzi"),
              (std::set<std::string>{"photo.dzi", "photo_files/0/0_0.jpg", "photo_files/1/0_0.jpg",
                                     "photo_files/2/0_0.jpg", "photo_files/3/0_0.jpg", "photo_files/4/0_0.jpg",
                                     "photo_files/5/0_0.jpg", "photo_files/5/0_1.jpg", "photo_files/5/1_0.jpg",
                                     "photo_files/5/1_1.jpg"}));
    // The descriptor names the format jpg and an overlap of 1, although no --chevauchement was
    // given.
    EXPECT_EQ(CliTests::ReadText(folder / "dzi" / "photo.dzi"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"jpg\" Overlap=\"1\" "
              "TileSize=\"16\">\n"
              "  <Size Width=\"32\" Height=\"32\"/>\n"
              "</Image>\n");

    // The picture comes through standard input as "-". The x/y/z pyramid of 32 x 32 in tiles of 16
    // has level 0 in one tile and level 1 in 2 x 2.
    run = RunCli(folder.Path(), {"--format", "webp", "--pyramide", "xyz", "--taille", "16", "--dossier", "xyz", "-"},
                 CliTests::TInput::Pipe, "photo.png");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FilesBelow(folder / "xyz"), (std::set<std::string>{"0/0/0.webp", "1/0/0.webp", "1/0/1.webp",
                                                                  "1/1/0.webp", "1/1/1.webp"}));
}

// Lossless WebP tiles give back the picture the PNG tiles give; JPEG and lossy WebP tiles are
// refused with the reason, and no picture is written.
TEST(CarrelixCliFormats, PutsLosslessTilesBackTogetherAndRefusesLossyOnes)
{
    TempDir folder;
    CopySuiteFile("basn6a08.png", folder / "photo.png");
    // Four cuts of the same picture, with the same options, into folders named after their format:
    // png, lossless webp, jpeg, and webp at quality 80, which is lossy.
    for (const auto& [name, format] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"png", {}}, {"webp", {"--format", "webp"}}, {"jpeg", {"--format", "jpeg"}},
             {"webp80", {"--format", "webp", "--qualite", "80"}}}) {
        std::vector<std::string> arguments = format;
        // The list ends with --dossier, so the folder name pushed next is its value, and the
        // picture follows it.
        for (const char* argument : {"--taille", "10", "--bords", "--chevauchement", "2", "--liste", "--dossier"})
            arguments.push_back(argument);
        arguments.push_back(name);
        arguments.push_back("photo.png");
        // ASSERT stops the test at the first cut that fails, since the reassembly below would be
        // meaningless without it.
        ASSERT_EQ(RunCli(folder.Path(), arguments).ExitCode, 0) << name;
    }
    // The picture rebuilt from the PNG tiles is the reference the WebP one is compared with.
    ASSERT_EQ(RunCli(folder.Path(), {"--assembler", "png", "--sortie", "png.png"}).ExitCode, 0);
    const TRun webp = RunCli(folder.Path(), {"--assembler", "webp", "--sortie", "webp.png"});
    ASSERT_EQ(webp.ExitCode, 0) << webp.Err;
    const TileTests::TRawImage fromPng = TileTests::ReadRaw(folder / "png.png");
    const TileTests::TRawImage fromWebp = TileTests::ReadRaw(folder / "webp.png");
    // Lossless WebP tiles must come back as an 8-bit PNG of colour type 6 (RGBA), with the same
    // shown pixels as the reference.
    EXPECT_EQ(fromWebp.ColorType, 6);
    EXPECT_EQ(fromWebp.BitDepth, 8);
    EXPECT_TRUE(TileTests::ShownRgba(fromWebp) == TileTests::ShownRgba(fromPng));

    // Both lossy cuts are refused, each naming its kind of tile in the message.
    for (const auto& [name, kind] : {std::pair<std::string, std::string>{"jpeg", "JPEG"}, {"webp80", "WebP"}}) {
        const TRun run = RunCli(folder.Path(), {"--assembler", name, "--sortie", name + ".png"});
        EXPECT_EQ(run.ExitCode, 1);
        // The message names the first tile the reader meets, 1.jpg or 1.webp, by its path in the
        // cut's folder.
        const std::string tile = name + "/1." + (name == "jpeg" ? "jpg" : "webp");
        EXPECT_EQ(run.Err, "carrelix-cli : " + name + " : Erreur ! Impossible de lire la case " + tile +
                               " : c'est une case " + kind +
                               " avec pertes : ses pixels ne sont plus exactement ceux de l'image, et l'image "
                               "reconstituée ne le serait pas non plus (découpez en png ou en webp sans --qualite "
                               "pour pouvoir la reconstituer)\n");
        // The refusal leaves no partial picture behind.
        EXPECT_FALSE(fs::exists(folder / (name + ".png")));
    }
}
