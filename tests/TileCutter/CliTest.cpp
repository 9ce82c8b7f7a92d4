// carrelix-cli as a user runs it: the built program started in a temporary folder, its exit
// code, what it prints on stdout and stderr, and the files it writes.
#include "TileCutter/TileMessages.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

using TestSupport::TempDir;

namespace {

struct TRun {
    int ExitCode = -1;
    std::string Out, Err;
};

std::string ReadText(const std::filesystem::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// Runs carrelix-cli with the arguments (each quoted for the shell) inside folder; stdout and
// stderr go to files, so neither is a terminal.
TRun RunCli(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
{
    std::string command = "cd '" + folder.string() + "' && '" CARRELIX_CLI "'";
    for (const auto& argument : arguments)
        command += " '" + argument + "'";
    command += " >cli.out 2>cli.err </dev/null";
    const int status = std::system(command.c_str());
    TRun run;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadText(folder / "cli.out");
    run.Err = ReadText(folder / "cli.err");
    std::filesystem::remove(folder / "cli.out");
    std::filesystem::remove(folder / "cli.err");
    return run;
}

const std::string SeeHelp = "Essayez « carrelix-cli --help » pour plus d'informations.\n";

} // namespace

TEST(CarrelixCli, PrintsItsVersion)
{
    TempDir folder;
    const TRun run = RunCli(folder.Path(), {"--version"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "carrelix-cli 1.0.0 (composant PNG 1.564)\n");
    EXPECT_EQ(run.Err, "");
}

TEST(CarrelixCli, PrintsFrenchHelp)
{
    TempDir folder;
    const TRun run = RunCli(folder.Path(), {"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.rfind("Usage : carrelix-cli [OPTIONS] IMAGE\n", 0), 0u) << run.Out;
    for (const char* option : {"--colonnes", "--lignes", "--dossier", "--taches", "--niveau", "--filtres", "--bords",
                               "--moteur", "--strategie"})
        EXPECT_NE(run.Out.find(option), std::string::npos) << option;
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
}

TEST(CarrelixCli, RefusesBadArgumentsWithExitCode2)
{
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } cases[] = {
        {{}, "aucune image indiquée"},
        {{"--colonnes", "0", "a.png"}, "valeur incorrecte « 0 » pour « --colonnes » : un nombre entier de 1 à 100 est attendu"},
        {{"--lignes=101", "a.png"}, "valeur incorrecte « 101 » pour « --lignes » : un nombre entier de 1 à 100 est attendu"},
        {{"--colonnes", "3x", "a.png"}, "valeur incorrecte « 3x » pour « --colonnes » : un nombre entier de 1 à 100 est attendu"},
        {{"--niveau", "10", "a.png"}, "valeur incorrecte « 10 » pour « --niveau » : un nombre entier de 0 à 9 est attendu"},
        {{"--taches", "0", "a.png"}, "valeur incorrecte « 0 » pour « --taches » : un nombre entier de 1 à 256 est attendu"},
        {{"--filtres", "sub,flou", "a.png"}, "filtre inconnu « flou » : les filtres sont aucun, sub, up, moyenne et paeth"},
        {{"--filtres", ",", "a.png"}, "la liste des filtres est vide"},
        {{"--moteur", "brotli", "a.png"}, "moteur inconnu « brotli » : les moteurs sont libdeflate et zlib"},
        {{"--moteur=", "a.png"}, "moteur inconnu «  » : les moteurs sont libdeflate et zlib"},
        {{"--strategie", "rapide", "a.png"}, "stratégie inconnue « rapide » : les stratégies sont defaut et filtree"},
        {{"--largeur", "3", "a.png"}, "option inconnue « --largeur »"},
        {{"a.png", "--lignes"}, "l'option « --lignes » attend une valeur"},
        {{"a.png", "b.png"}, "une seule image est attendue (en trop : « b.png »)"},
    };
    for (const auto& row : cases) {
        std::string trace;
        for (const auto& argument : row.Arguments)
            trace += argument + " ";
        SCOPED_TRACE(trace);
        TempDir folder;
        const TRun run = RunCli(folder.Path(), row.Arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Err, "carrelix-cli : " + row.Reason + "\n" + SeeHelp);
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
    }
}

TEST(CarrelixCli, CutsIntoResultatByDefaultAndSaysDone)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");
    const TRun run = RunCli(folder.Path(), {"image.png"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "Terminé !\n");
    EXPECT_EQ(run.Err, "");   // no progress when stderr is no terminal
    // 32 x 32 by 10 x 8: tiles of 3 x 4, 10 columns and 8 rows.
    ASSERT_EQ(TileTests::FolderEntries(folder / "RESULTAT").size(), 80u);
    const auto last = TileTests::ReadRaw(folder / "RESULTAT" / "80.png");
    EXPECT_EQ(last.Width, 3);
    EXPECT_EQ(last.Height, 4);
    EXPECT_EQ(last.ColorType, 6);
}

TEST(CarrelixCli, OneTaskAndTwoTasksWriteTheSameFiles)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn6a16.png"), folder / "image.png");
    const TRun one = RunCli(folder.Path(), {"--colonnes", "4", "--lignes=3", "--taches", "1", "--niveau", "9",
                                            "--filtres", "aucun,paeth", "--dossier", "un", "image.png"});
    const TRun two = RunCli(folder.Path(), {"--colonnes", "4", "--lignes=3", "--taches", "2", "--niveau", "9",
                                            "--filtres", "aucun,paeth", "--dossier", "deux", "image.png"});
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    ASSERT_EQ(two.ExitCode, 0) << two.Err;
    const auto names = TileTests::FolderEntries(folder / "un");
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(TileTests::FolderEntries(folder / "deux"), names);
    for (const auto& name : names)
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / "un" / name), TestSupport::ReadFileBytes(folder / "deux" / name))
            << name;
}

TEST(CarrelixCli, ReportsErrorsInFrenchWithExitCode1)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn0g08.png"), folder / "image.png");

    const TRun small = RunCli(folder.Path(), {"--colonnes", "40", "image.png"});
    EXPECT_EQ(small.ExitCode, 1);
    EXPECT_EQ(small.Err, TileCutter::Messages::TileTooSmall(32, 32, 40, 8) + "\n");
    EXPECT_EQ(small.Out, "");
    EXPECT_FALSE(std::filesystem::exists(folder / "RESULTAT"));

    TestSupport::WriteFileBytes(folder / "fichier", {'x'});
    const TRun taken = RunCli(folder.Path(), {"--dossier", "fichier", "image.png"});
    EXPECT_EQ(taken.ExitCode, 1);
    EXPECT_EQ(taken.Err, TileCutter::Messages::FolderFailed("fichier", "un fichier de ce nom existe déjà") + "\n");

    const TRun missing = RunCli(folder.Path(), {"absente.png"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err, "");
    EXPECT_EQ(missing.Out, "");

    TestSupport::WriteFileBytes(folder / "texte.png", {'p', 'a', 's', ' ', 'u', 'n', ' ', 'P', 'N', 'G'});
    const TRun notPng = RunCli(folder.Path(), {"texte.png"});
    EXPECT_EQ(notPng.ExitCode, 1);
    EXPECT_NE(notPng.Err, "");
    EXPECT_FALSE(std::filesystem::exists(folder / "RESULTAT"));
}

// A pipe knows neither its size nor its position: the image is read as it comes.
TEST(CarrelixCli, CutsAnImageReadFromAPipe)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");
    const std::string command = "cd '" + folder.Path().string() + "' && cat image.png | '" CARRELIX_CLI
                                "' --colonnes 2 --lignes 2 --dossier tuyau /dev/stdin >cli.out 2>cli.err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(folder / "cli.err");
    EXPECT_EQ(ReadText(folder / "cli.out"), "Terminé !\n");
    const TRun fromFile = RunCli(folder.Path(), {"--colonnes", "2", "--lignes", "2", "--dossier", "fichier", "image.png"});
    ASSERT_EQ(fromFile.ExitCode, 0) << fromFile.Err;
    const auto names = TileTests::FolderEntries(folder / "fichier");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(TileTests::FolderEntries(folder / "tuyau"), names);
    for (const auto& name : names)
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / "tuyau" / name), TestSupport::ReadFileBytes(folder / "fichier" / name))
            << name;
}

namespace {

// Both folders hold the same tile files with the same samples, palette and transparency, read
// by libpng; returns the total bytes of the first folder's and of the second folder's files.
std::pair<std::uintmax_t, std::uintmax_t> ExpectSamePixels(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto names = TileTests::FolderEntries(a);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(TileTests::FolderEntries(b), names);
    std::uintmax_t bytesA = 0, bytesB = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto left = TileTests::ReadRaw(a / name);
        const auto right = TileTests::ReadRaw(b / name);
        EXPECT_EQ(left.Width, right.Width);
        EXPECT_EQ(left.Height, right.Height);
        EXPECT_EQ(left.ColorType, right.ColorType);
        EXPECT_EQ(left.BitDepth, right.BitDepth);
        EXPECT_TRUE(left.Samples == right.Samples);
        EXPECT_EQ(left.Palette, right.Palette);
        EXPECT_EQ(left.PaletteAlpha, right.PaletteAlpha);
        EXPECT_EQ(TileTests::ChunkNames(a / name), TileTests::ChunkNames(b / name));
        bytesA += std::filesystem::file_size(a / name);
        bytesB += std::filesystem::file_size(b / name);
    }
    return {bytesA, bytesB};
}

bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto names = TileTests::FolderEntries(a);
    if (names != TileTests::FolderEntries(b))
        return false;
    for (const auto& name : names)
        if (TestSupport::ReadFileBytes(a / name) != TestSupport::ReadFileBytes(b / name))
            return false;
    return true;
}

} // namespace

TEST(CarrelixCli, EnginesAndStrategiesWriteTilesWithTheSamePixels)
{
    if (!Imaging::TPngImage::DeflateEngineAvailable(Imaging::TDeflateEngine::deLibdeflate))
        GTEST_SKIP() << "built without libdeflate";
    const struct {
        std::filesystem::path Source;
        std::vector<std::string> Grid;
    } sources[] = {
        {TestSupport::FixturePath("photos", "kodim23.png"), {"--colonnes", "2", "--lignes", "2"}},
        {TileTests::SuiteFile("basn0g08.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn0g16.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn2c08.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn2c16.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn3p02.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn3p08.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn4a08.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn4a16.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basi6a08.png"), {"--colonnes", "4", "--lignes", "3"}},
        {TileTests::SuiteFile("basn6a16.png"), {"--colonnes", "4", "--lignes", "3"}},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.Source.filename().string());
        TempDir folder;
        std::filesystem::copy_file(source.Source, folder / "image.png");
        const auto cut = [&](const std::string& out, std::vector<std::string> extra) {
            std::vector<std::string> arguments = source.Grid;
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            arguments.insert(arguments.end(), {"--taches", "2", "--dossier", out, "image.png"});
            const TRun run = RunCli(folder.Path(), arguments);
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
        };
        cut("zlib", {"--moteur", "zlib"});
        cut("filtree", {"--moteur", "zlib", "--strategie", "filtree"});
        cut("libdeflate", {"--moteur=libdeflate"});
        cut("libdeflate-filtree", {"--moteur=libdeflate", "--strategie=filtree"});
        cut("defaut", {});
        ExpectSamePixels(folder / "zlib", folder / "libdeflate");
        ExpectSamePixels(folder / "zlib", folder / "filtree");
        // libdeflate is the command line's engine, and has no strategy for tiles this small.
        EXPECT_TRUE(SameFiles(folder / "defaut", folder / "libdeflate"));
        EXPECT_TRUE(SameFiles(folder / "libdeflate-filtree", folder / "libdeflate"));
        if (source.Source.filename() == "kodim23.png") {
            const auto [zlibBytes, libdeflateBytes] = ExpectSamePixels(folder / "zlib", folder / "libdeflate");
            EXPECT_NE(zlibBytes, libdeflateBytes) << "the engine changed nothing";
            EXPECT_FALSE(SameFiles(folder / "zlib", folder / "filtree")) << "the strategy changed nothing";
        }
    }
}

// Without --bords the grid drops the remainders; with it the last column and the last
// row of tiles take them, for one task and several alike.
TEST(CarrelixCli, EdgesKeepTheRemaindersInTheLastTiles)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32
    const TRun grid = RunCli(folder.Path(), {"--colonnes", "5", "--lignes", "3", "--dossier", "grille", "image.png"});
    ASSERT_EQ(grid.ExitCode, 0) << grid.Err;
    const auto inner = TileTests::ReadRaw(folder / "grille" / "15.png");
    EXPECT_EQ(inner.Width, 6);
    EXPECT_EQ(inner.Height, 10);
    for (const char* tasks : {"1", "3"}) {
        SCOPED_TRACE(tasks);
        const std::string out = std::string("bords") + tasks;
        const TRun edges = RunCli(folder.Path(), {"--bords", "--taches", tasks, "--colonnes", "5", "--lignes", "3",
                                                  "--dossier", out, "image.png"});
        ASSERT_EQ(edges.ExitCode, 0) << edges.Err;
        EXPECT_EQ(edges.Out, "Terminé !\n");
        ASSERT_EQ(TileTests::FolderEntries(folder / out).size(), 15u);
        const int widths[] = {6, 6, 6, 6, 8}, heights[] = {10, 10, 12};
        for (int k = 1; k <= 15; ++k) {
            const auto tile = TileTests::ReadRaw(folder / out / (std::to_string(k) + ".png"));
            EXPECT_EQ(tile.Width, widths[(k - 1) / 3]) << k;
            EXPECT_EQ(tile.Height, heights[(k - 1) % 3]) << k;
        }
        // Tiles away from the edges are those of the grid without --bords.
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / out / "1.png"), TestSupport::ReadFileBytes(folder / "grille" / "1.png"));
    }
}
