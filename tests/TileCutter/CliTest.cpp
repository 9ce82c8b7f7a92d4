// carrelix-cli as a user runs it: the built program started in a temporary folder, its exit
// code, what it prints on stdout and stderr, and the files it writes.
#include "TileCutter/TileMessages.h"

#include "Support/TestSupport.h"
#include "CliRun.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

using TestSupport::TempDir;

using CliTests::ReadText;
using CliTests::RunCli;
using CliTests::TInput;
using CliTests::TRun;

// Version goes to stdout with exit code 0 and nothing on stderr. The expected text pins both the
// program's version and the PNG component's, so changing either one means changing this string.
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
    // rfind with a start of 0 can only match at position 0, so comparing its result with 0 tests
    // that the help text starts with the usage line.
    EXPECT_EQ(run.Out.rfind("Usage : carrelix-cli [OPTIONS] IMAGE...\n", 0), 0u) << run.Out;
    // Each listed option must appear somewhere in the help text. An option added to the parser but
    // left out of this list goes unchecked.
    for (const char* option : {"--colonnes", "--lignes", "--dossier", "--taches", "--niveau", "--filtres", "--bords",
                               "--moteur", "--strategie", "--taille", "--chevauchement", "--nom", "--liste",
                               "--garder-type", "--sans-vides", "--pyramide", "--visionneuse", "--profondeur", "--adresse",
                               "--assembler", "--sortie"})
        EXPECT_NE(run.Out.find(option), std::string::npos) << option;
    EXPECT_EQ(run.Err, "");
    // Printing the help must write nothing into the working folder.
    EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
}

TEST(CarrelixCli, RefusesBadArgumentsWithExitCode2)
{
    // Each row holds an argument list and the exact reason expected on stderr, checked by
    // ExpectUsageError. The reasons pin the accepted ranges: 1 to 100 for columns and rows, 0 to 9
    // for the level, 1 to 256 for tasks, 1 to 65535 for tile sides and 0 to 65535 for overlap.
    // Values with trailing text, such as "3x" or "16x", are refused whole rather than read as
    // their leading number.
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
        // Several pictures each go to a folder of their name: two of one name cannot.
        {{"a.png", "b/a.PNG"}, "« a.png » et « b/a.PNG » iraient dans le même dossier « a » : renommez l'une des deux"},
        {{"-", "x/image.png"}, "« - » et « x/image.png » iraient dans le même dossier « image » : renommez l'une des deux"},
        // The standard input is read once.
        {{"-", "-"}, "« - » est donné deux fois : l'entrée standard ne se lit qu'une fois"},
        // "..png" would be "." as a folder's name: it is named "image", as ".png" is.
        {{"..png", "x/image.png"}, "« ..png » et « x/image.png » iraient dans le même dossier « image » : renommez l'une "
                                   "des deux"},
        // The grid by tile size.
        {{"--taille", "0", "a.png"}, "valeur incorrecte « 0 » pour « --taille » : LxH ou N est attendu (largeur et "
                                     "hauteur des cases en pixels, de 1 à 65535)"},
        {{"--taille", "16x", "a.png"}, "valeur incorrecte « 16x » pour « --taille » : LxH ou N est attendu (largeur et "
                                       "hauteur des cases en pixels, de 1 à 65535)"},
        {{"--taille", "16x65536", "a.png"}, "valeur incorrecte « 16x65536 » pour « --taille » : LxH ou N est attendu "
                                            "(largeur et hauteur des cases en pixels, de 1 à 65535)"},
        {{"--taille", "16", "--lignes", "2", "a.png"},
         "« --taille » ne va pas avec « --colonnes » ni « --lignes » : la grille se donne par la taille des cases ou par "
         "leur nombre"},
        {{"--chevauchement", "-1", "a.png"}, "valeur incorrecte « -1 » pour « --chevauchement » : un nombre entier de 0 à "
                                             "65535 est attendu"},
        // Names refused before anything is written.
        {{"--nom", "../{n}.png", "a.png"}, "le modèle de nom « ../{n}.png » contient « / » : les cases doivent rester "
                                           "dans le dossier de sortie"},
        {{"--nom", "{z}.png", "a.png"}, "le modèle de nom « {z}.png » contient un champ inconnu « {z} » : les champs "
                                        "sont {n}, {c}, {l}, {x}, {y} et {image}"},
        {{"--nom=", "a.png"}, "le modèle de nom est vide"},
        // The pyramid names and sizes its tiles itself.
        {{"--pyramide", "dzi", "--liste", "a.png"}, "l'option « --liste » ne va pas avec « --pyramide », qui nomme ses "
                                                    "cases lui-même"},
        {{"--pyramide", "xyz", "--nom", "{n}.png", "a.png"}, "l'option « --nom » ne va pas avec « --pyramide », qui "
                                                             "nomme ses cases lui-même"},
        {{"--pyramide", "dzi", "--taille", "256x128", "a.png"}, "les cases d'une pyramide sont carrées : « --taille N »"},
        // Options without a value refuse one, rather than taking it for an unknown option.
        {{"--bords=1", "a.png"}, "l'option « --bords » ne prend pas de valeur"},
        {{"--help=oui"}, "l'option « --help » ne prend pas de valeur"},
        {{"-h=1"}, "l'option « --help » ne prend pas de valeur"},
        {{"--version=", "a.png"}, "l'option « --version » ne prend pas de valeur"},
        // An option given twice: a script's fault that taking the last value would hide.
        {{"--dossier", "a", "--dossier", "b", "a.png"}, "l'option « --dossier » est donnée deux fois"},
        {{"--colonnes=2", "a.png", "--colonnes", "2"}, "l'option « --colonnes » est donnée deux fois"},
        {{"--bords", "--bords", "a.png"}, "l'option « --bords » est donnée deux fois"},
        {{"-h", "--help"}, "l'option « --help » est donnée deux fois"},
        {{"--moteur", "zlib", "--moteur=zlib", "a.png"}, "l'option « --moteur » est donnée deux fois"},
    };
    // Each row is checked as a separate run with only its own arguments.
    for (const auto& row : cases)
        CliTests::ExpectUsageError(row.Arguments, row.Reason);
}

TEST(CarrelixCli, CutsIntoResultatByDefaultAndSaysDone)
{
    TempDir folder;
    // The picture is copied under a plain name so the program runs on a relative path from inside
    // the temporary folder.
    std::filesystem::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");
    // With no grid option the grid is 10 × 8, as the warning shows, and the tiles go to RESULTAT.
    const TRun run = RunCli(folder.Path(), {"image.png"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "Terminé !\n");
    // No progress when stderr is no terminal; 30 of the 32 pixel columns are cut.
    EXPECT_EQ(run.Err, "carrelix-cli : image.png : attention : la grille de 10 × 8 cases laisse de côté 2 colonnes de "
                       "pixels, à droite (--bords les garde)\n");
    // 32 x 32 by 10 x 8: tiles of 3 x 4, 10 columns and 8 rows.
    ASSERT_EQ(TileTests::FolderEntries(folder / "RESULTAT").size(), 80u);
    // Tiles are numbered from 1, so 80.png is the last of 10 × 8. It is 32 / 10 = 3 pixels wide
    // and 32 / 8 = 4 high.
    const auto last = TileTests::ReadRaw(folder / "RESULTAT" / "80.png");
    EXPECT_EQ(last.Width, 3);
    EXPECT_EQ(last.Height, 4);
    // The source is RGB, yet the tile comes out as colour type 6, RGB with alpha. Only
    // --garder-type keeps the picture's type.
    EXPECT_EQ(last.ColorType, 6);
}

TEST(CarrelixCli, OneTaskAndTwoTasksWriteTheSameFiles)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn6a16.png"), folder / "image.png");
    // The two runs differ only in --taches and --dossier, so any difference between the folders
    // comes from how the work is split.
    const TRun one = RunCli(folder.Path(), {"--colonnes", "4", "--lignes=3", "--taches", "1", "--niveau", "9",
                                            "--filtres", "aucun,paeth", "--dossier", "un", "image.png"});
    const TRun two = RunCli(folder.Path(), {"--colonnes", "4", "--lignes=3", "--taches", "2", "--niveau", "9",
                                            "--filtres", "aucun,paeth", "--dossier", "deux", "image.png"});
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    ASSERT_EQ(two.ExitCode, 0) << two.Err;
    const auto names = TileTests::FolderEntries(folder / "un");
    ASSERT_EQ(names.size(), 12u);
    // The names must match, in the order FolderEntries gives them, as well as the count.
    EXPECT_EQ(TileTests::FolderEntries(folder / "deux"), names);
    // The files must be equal byte for byte: the output, compressed bytes included, must not
    // depend on how many tasks wrote it.
    for (const auto& name : names)
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / "un" / name), TestSupport::ReadFileBytes(folder / "deux" / name))
            << name;
}

// What the command line says while it cuts, one row per rule: every line on stderr starts with
// "carrelix-cli : " and the picture's name; a counted grid with more columns or rows than asked,
// the pixels the grid drops and the tiles of an earlier cut left in the folder are told; "-" is the standard input, a file or a pipe.
TEST(CarrelixCli, SpeaksOfThePictureOnEveryLine)
{
    // The expected messages come from the library's own message builders, so the rows pin only the
    // "carrelix-cli : name : " prefix and the line ending around them. The 40 matches the
    // --colonnes 40 of the rows that use this message.
    const std::string tooSmall = TileCutter::Messages::TileTooSmall(32, 32, 40, 8);
    // "fichier" is the plain file written into each row's folder, so --dossier fichier cannot be
    // made into a folder.
    const std::string folderTaken = TileCutter::Messages::FolderFailed("fichier", "un fichier de ce nom existe déjà");
    // Each row runs in a fresh folder holding image.png (32 × 32), fichier, texte.png and
    // court.png. In "older tiles with higher numbers", the 2 × 2 grid writes 1.png to 4.png. Of
    // the planted files, only 5.png, 9.png and 12.png are counted as left over; 05.png and
    // notes.png are not tile names of this numbering. RESULTAT therefore ends with 4 + 3 + 2 = 9
    // entries.
    const struct {
        std::string Name;
        std::vector<std::string> Arguments;
        TInput Input;
        std::vector<std::string> OldTiles;   // in RESULTAT before the cut
        int ExitCode;
        std::string Err;                     // exactly; "*" alone: any lines, each with the prefix
        int Tiles;                           // in RESULTAT after the cut; -1: no folder
        // This is the file fed to standard input in the rows that read it. Only the last row
        // changes it, to feed court.png through a pipe.
        std::string StdinFile = "image.png";
    } cases[] = {
        {"exact grid, nothing to say", {"--colonnes", "4", "--lignes", "2", "image.png"}, TInput::None, {}, 0, "", 8},
        {"columns and rows dropped", {"--colonnes", "5", "--lignes", "3", "image.png"}, TInput::None, {}, 0,
         "carrelix-cli : image.png : attention : la grille de 5 × 3 cases laisse de côté 2 colonnes et 2 lignes de "
         "pixels, à droite et en bas (--bords les garde)\n", 15},
        {"one row dropped", {"--colonnes", "4", "--lignes", "3", "image.png"}, TInput::None, {}, 0,
         "carrelix-cli : image.png : attention : la grille de 4 × 3 cases laisse de côté 2 lignes de pixels, en bas "
         "(--bords les garde)\n", 12},
        // 32 / 12 = 2: tiles of 2 pixels, 16 of them fit.
        {"more columns than asked", {"--colonnes", "12", "--lignes", "1", "image.png"}, TInput::None, {}, 0,
         "carrelix-cli : image.png : attention : 12 colonnes demandées, 16 écrites : des cases de 2 pixels de large "
         "tiennent 16 fois dans les 32 de l'image\n", 16},
        {"more rows than asked, and columns dropped", {"--colonnes", "5", "--lignes", "12", "image.png"}, TInput::None,
         {}, 0,
         "carrelix-cli : image.png : attention : 12 lignes demandées, 16 écrites : des cases de 2 pixels de haut "
         "tiennent 16 fois dans les 32 de l'image\n"
         "carrelix-cli : image.png : attention : la grille de 5 × 16 cases laisse de côté 2 colonnes de pixels, à "
         "droite (--bords les garde)\n", 80},
        {"more columns than asked, with --bords", {"--bords", "--colonnes", "12", "--lignes", "1", "image.png"},
         TInput::None, {}, 0,
         "carrelix-cli : image.png : attention : 12 colonnes demandées, 16 écrites : des cases de 2 pixels de large "
         "tiennent 16 fois dans les 32 de l'image\n", 16},
        {"--bords keeps them", {"--bords", "--colonnes", "5", "--lignes", "3", "image.png"}, TInput::None, {}, 0, "", 15},
        {"standard input from a file", {"--colonnes", "5", "--lignes", "4", "-"}, TInput::File, {}, 0,
         "carrelix-cli : entrée standard : attention : la grille de 5 × 4 cases laisse de côté 2 colonnes de "
         "pixels, à droite (--bords les garde)\n", 20},
        {"standard input from a pipe", {"--colonnes", "4", "--lignes", "4", "-"}, TInput::Pipe, {}, 0, "", 16},
        {"older tiles with higher numbers", {"--colonnes", "2", "--lignes", "2", "image.png"}, TInput::None,
         {"1.png", "5.png", "9.png", "12.png", "05.png", "notes.png"}, 0,
         "carrelix-cli : image.png : attention : le dossier « RESULTAT » garde 3 cases d'une découpe précédente "
         "(5.png à 12.png) ; cette découpe n'écrit que 1.png à 4.png\n", 9},
        {"one older tile", {"--colonnes", "2", "--lignes", "2", "--bords", "image.png"}, TInput::None, {"5.png"}, 0,
         "carrelix-cli : image.png : attention : le dossier « RESULTAT » garde 1 case d'une découpe précédente "
         "(5.png) ; cette découpe n'écrit que 1.png à 4.png\n", 5},
        {"no older tile", {"--colonnes", "2", "--lignes", "2", "image.png"}, TInput::None, {"1.png", "4.png"}, 0, "", 4},
        {"grid too small", {"--colonnes", "40", "image.png"}, TInput::None, {}, 1,
         "carrelix-cli : image.png : " + tooSmall + "\n", -1},
        {"grid too small, standard input", {"--colonnes", "40", "-"}, TInput::Pipe, {}, 1,
         "carrelix-cli : entrée standard : " + tooSmall + "\n", -1},
        // A refusal comes alone: no remark on the grid of a cut that does not happen.
        {"grid remark, then a refused name model", {"--colonnes", "5", "--lignes", "3", "--nom", "{c}.png", "image.png"},
         TInput::None, {}, 2,
         "carrelix-cli : image.png : le modèle de nom « {c}.png » donne le même nom « 1.png » aux cases 1 et 2\n", -1},
        {"folder taken by a file", {"--dossier", "fichier", "image.png"}, TInput::None, {}, 1,
         "carrelix-cli : image.png : attention : la grille de 10 × 8 cases laisse de côté 2 colonnes de pixels, à "
         "droite (--bords les garde)\ncarrelix-cli : image.png : " + folderTaken + "\n", -1},
        {"missing file", {"absente.png"}, TInput::None, {}, 1, "*", -1},
        {"not a PNG file", {"texte.png"}, TInput::None, {}, 1, "*", -1},
        {"cut short", {"court.png"}, TInput::None, {}, 1, "*", -1},
        {"cut short, standard input", {"-"}, TInput::Pipe, {}, 1, "*", -1, "court.png"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TempDir folder;
        std::filesystem::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32
        TestSupport::WriteFileBytes(folder / "fichier", {'x'});
        // Plain text under a .png name: a file that is no PNG at all.
        TestSupport::WriteFileBytes(folder / "texte.png", {'p', 'a', 's', ' ', 'u', 'n', ' ', 'P', 'N', 'G'});
        // court.png is the first 100 bytes of image.png, a real PNG cut short part way through.
        auto head = TestSupport::ReadFileBytes(folder / "image.png");
        head.resize(100);
        TestSupport::WriteFileBytes(folder / "court.png", head);
        // RESULTAT exists beforehand only when tiles are planted. That lets the rows expecting no
        // folder check that the failed cut created none.
        if (!row.OldTiles.empty())
            std::filesystem::create_directory(folder / "RESULTAT");
        for (const auto& name : row.OldTiles)
            TestSupport::WriteFileBytes(folder / "RESULTAT" / name, {'x'});
        // Input chooses how StdinFile reaches the standard input: not at all, redirected from the
        // file, or through a pipe.
        const TRun run = RunCli(folder.Path(), row.Arguments, row.Input, row.StdinFile);
        EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Err;
        // Success prints "Terminé !" on stdout; any failure must leave stdout empty.
        EXPECT_EQ(run.Out, row.ExitCode == 0 ? "Terminé !\n" : "");
        // The "*" rows do not pin the reader's wording, only that every line names the picture.
        if (row.Err == "*") {
            // "-" appears as "entrée standard" in the prefix; any other argument appears as given.
            const std::string picture = row.Arguments.back() == "-" ? "entrée standard" : row.Arguments.back();
            ASSERT_FALSE(run.Err.empty());
            // This check also keeps the loop below finite. If the text did not end in a newline,
            // the last find would return npos, npos + 1 would wrap to 0, and the scan would start
            // over.
            ASSERT_EQ(run.Err.back(), '\n');
            // start steps from the start of one line to the start of the next. The last newline is
            // the final byte, so the step after it gives the text's size and ends the loop. 15 is
            // the length of "carrelix-cli : " and 3 that of " : ". picture.size() counts bytes,
            // which matches the two-byte é of "entrée".
            for (std::size_t start = 0; start < run.Err.size(); start = run.Err.find('\n', start) + 1)
                EXPECT_EQ(run.Err.compare(start, 15 + picture.size() + 3, "carrelix-cli : " + picture + " : "), 0)
                    << run.Err;
        } else {
            EXPECT_EQ(run.Err, row.Err);
        }
        // A value of -1 means the failed run must leave no RESULTAT folder at all, not even an
        // empty one.
        if (row.Tiles >= 0)
            EXPECT_EQ(TileTests::FolderEntries(folder / "RESULTAT").size(), std::size_t(row.Tiles));
        else
            EXPECT_FALSE(std::filesystem::exists(folder / "RESULTAT"));
    }
}

// A picture that cannot be read: after the component's own text, what the command line saw
// of the input: no PNG file at all (and what it is), or a file cut short, which the component
// may report as a CRC error. A complete file with a bad CRC gets no such line.
TEST(CarrelixCli, SaysWhatItSawOfAnInputItCannotRead)
{
    // Written below as photo.png; the expected remark names it a JPEG image.
    const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1,
                                            0,    1,    0,    0,    0xff, 0xdb, 0, 67};
    const struct {
        std::string File;
        TInput Input;
        std::string Remark;   // the last line on stderr, after the picture's prefix; empty: none
    } cases[] = {
        {"photo.png", TInput::None, "« photo.png » n'est pas une image PNG : c'est une image JPEG (convertissez-la en PNG)"},
        {"photo.png", TInput::Pipe, "l'entrée standard n'est pas une image PNG : c'est une image JPEG (convertissez-la en PNG)"},
        // Told by its 9th to 12th bytes, after the 8 of a PNG signature.
        {"webp.png", TInput::Pipe, "l'entrée standard n'est pas une image PNG : c'est une image WebP (convertissez-la en PNG)"},
        {"webp.png", TInput::None, "« webp.png » n'est pas une image PNG : c'est une image WebP (convertissez-la en PNG)"},
        {"texte.png", TInput::None, "« texte.png » n'est pas une image PNG : il ne commence pas par la signature d'un "
                                    "fichier PNG"},
        {"vide.png", TInput::None, "« vide.png » est trop court pour être une image PNG (0 octets)"},
        {"court.png", TInput::None, "« court.png » s'arrête avant la fin de l'image (100 octets) : le fichier est tronqué, "
                                    "sans doute copié ou téléchargé en partie"},
        {"crc.png", TInput::None, ""},
    };
    // Each case gets a fresh folder holding every input, so no case can see another's output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File + (c.Input == TInput::Pipe ? " (pipe)" : ""));
        TempDir folder;
        // The full bytes of a valid 32 × 32 picture, from which crc.png and court.png are made.
        auto bytes = TestSupport::ReadFileBytes(TileTests::SuiteFile("basn2c08.png"));
        TestSupport::WriteFileBytes(folder / "photo.png", jpeg);
        TestSupport::WriteFileBytes(folder / "webp.png", {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L',
                                                          13, 0, 0, 0, 0x2f, 0, 0, 0, 0x10, 7, 0x10, 0x11});
        TestSupport::WriteFileBytes(folder / "texte.png", {'p', 'a', 's', ' ', 'u', 'n', ' ', 'P', 'N', 'G'});
        TestSupport::WriteFileBytes(folder / "vide.png", {});
        auto crc = bytes;
        // Flipping the last byte leaves a complete file whose final chunk has a wrong check value.
        crc.back() ^= 0xff;
        TestSupport::WriteFileBytes(folder / "crc.png", crc);
        // The bytes are truncated only after crc was copied from them, so crc.png keeps the whole
        // file. Doing these steps the other way round would make crc.png a truncated copy.
        bytes.resize(100);
        TestSupport::WriteFileBytes(folder / "court.png", bytes);
        // Through a pipe, the argument is "-" and c.File is what RunCli feeds to the standard
        // input.
        const std::string picture = c.Input == TInput::Pipe ? "-" : c.File;
        // --bords keeps the two pixel columns the default grid would drop. crc.png's header reads
        // fine, so without it a grid warning would add a line and break the one-line count below.
        const TRun run = RunCli(folder.Path(), {"--bords", "--dossier", "t", picture}, c.Input, c.File);
        EXPECT_EQ(run.ExitCode, 1);
        const std::string prefix = "carrelix-cli : " + std::string(c.Input == TInput::Pipe ? "entrée standard" : c.File) + " : ";
        // Every case's stderr must start with the prefix, whatever the component says after it.
        ASSERT_EQ(run.Err.rfind(prefix, 0), 0u) << run.Err;
        if (c.Remark.empty()) {
            // A complete file with a bad check value gets the component's line alone.
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        } else {
            // The remark must be the last line and carry the same prefix as the first.
            EXPECT_TRUE(run.Err.ends_with("\n" + prefix + c.Remark + "\n")) << run.Err;
        }
        // No case may create the output folder, crc.png included, even though its fault lies at
        // the very end of the file.
        EXPECT_FALSE(std::filesystem::exists(folder / "t"));
    }
}

// A pipe knows neither its size nor its position: the image is read as it comes.
TEST(CarrelixCli, CutsAnImageReadFromAPipe)
{
    TempDir folder;
    std::filesystem::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");
    // cat feeds the picture through a pipe, and the program gets /dev/stdin as a path: a file it
    // can neither measure nor seek in. CARRELIX_CLI is joined to the literals around it at compile
    // time, so it must expand to a string literal. Output goes to cli.out and cli.err to be read
    // back.
    const std::string command = "cd '" + folder.Path().string() + "' && cat image.png | '" CARRELIX_CLI
                                "' --colonnes 2 --lignes 2 --dossier tuyau /dev/stdin >cli.out 2>cli.err";
    const int status = std::system(command.c_str());
    // WEXITSTATUS only means something once WIFEXITED says the shell ended normally rather than by
    // a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(folder / "cli.err");
    EXPECT_EQ(ReadText(folder / "cli.out"), "Terminé !\n");
    // The same cut, made from the file by name, is the reference every piped cut must equal.
    const TRun fromFile = RunCli(folder.Path(), {"--colonnes", "2", "--lignes", "2", "--dossier", "fichier", "image.png"});
    ASSERT_EQ(fromFile.ExitCode, 0) << fromFile.Err;
    // "-" names the standard input, piped or redirected from a file.
    for (const TInput input : {TInput::Pipe, TInput::File}) {
        const std::string out = input == TInput::Pipe ? "moins-tuyau" : "moins-fichier";
        // The same picture given as "-", once piped and once redirected from image.png.
        const TRun run = RunCli(folder.Path(), {"--colonnes", "2", "--lignes", "2", "--dossier", out, "-"}, input, "image.png");
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "Terminé !\n");
    }
    // The 2 × 2 grid gives 4 tiles.
    const auto names = TileTests::FolderEntries(folder / "fichier");
    ASSERT_EQ(names.size(), 4u);
    // Each folder read from the standard input must hold the same names and the same bytes as the
    // one cut by name.
    for (const char* other : {"tuyau", "moins-tuyau", "moins-fichier"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(TileTests::FolderEntries(folder / other), names);
        for (const auto& name : names)
            EXPECT_EQ(TestSupport::ReadFileBytes(folder / other / name), TestSupport::ReadFileBytes(folder / "fichier" / name))
                << name;
    }
}

namespace {

// Both folders hold the same tile files with the same samples, palette and transparency, read
// by libpng; returns the total bytes of the first folder's and of the second folder's files.
std::pair<std::uintmax_t, std::uintmax_t> ExpectSamePixels(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // The comparison uses what libpng decodes rather than the files' bytes, so folders written by
    // different compressors can pass. The byte totals let the caller check that the compression
    // did differ.
    const auto names = TileTests::FolderEntries(a);
    // An empty first folder would make every comparison below pass with nothing checked.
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
        // ChunkNames must give the same list for both files: the engine may change the compressed
        // data but not which chunks are written.
        EXPECT_EQ(TileTests::ChunkNames(a / name), TileTests::ChunkNames(b / name));
        bytesA += std::filesystem::file_size(a / name);
        bytesB += std::filesystem::file_size(b / name);
    }
    return {bytesA, bytesB};
}

// Folder equality, byte for byte, is returned as a bool rather than asserted. That way the caller
// can expect either answer: sameness for the default engine, difference for the zlib strategy.
bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto names = TileTests::FolderEntries(a);
    // Different names, or names in a different order, end the check before any file is read.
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
    // The libdeflate runs need that engine compiled in; without it the test is skipped rather than
    // failed.
    if (!Imaging::TPngImage::DeflateEngineAvailable(Imaging::TDeflateEngine::deLibdeflate))
        GTEST_SKIP() << "built without libdeflate";
    // A photograph cut 2 × 2, and ten small suite pictures cut 4 × 3.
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
        // Builds each run's arguments as the grid, then the variant's options, then two tasks, the
        // output folder and the picture. Every run of one source shares the same grid and task
        // count.
        const auto cut = [&](const std::string& out, std::vector<std::string> extra) {
            std::vector<std::string> arguments = source.Grid;
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            arguments.insert(arguments.end(), {"--taches", "2", "--dossier", out, "image.png"});
            const TRun run = RunCli(folder.Path(), arguments);
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
        };
        // Five runs, each into its own folder: zlib, zlib filtered, libdeflate, libdeflate
        // filtered, and no engine option at all.
        cut("zlib", {"--moteur", "zlib"});
        cut("filtree", {"--moteur", "zlib", "--strategie", "filtree"});
        cut("libdeflate", {"--moteur=libdeflate"});
        cut("libdeflate-filtree", {"--moteur=libdeflate", "--strategie=filtree"});
        cut("defaut", {});
        // Changing the engine or the zlib strategy must not change any decoded pixel.
        ExpectSamePixels(folder / "zlib", folder / "libdeflate");
        ExpectSamePixels(folder / "zlib", folder / "filtree");
        // libdeflate is the command line's engine, and has no strategy for tiles this small.
        EXPECT_TRUE(SameFiles(folder / "defaut", folder / "libdeflate"));
        EXPECT_TRUE(SameFiles(folder / "libdeflate-filtree", folder / "libdeflate"));
        // Only for the photograph must the engine and the strategy change the output. The small
        // suite pictures are checked for equal pixels alone.
        if (source.Source.filename() == "kodim23.png") {
            // The comparison is run again to get the byte totals; totals that differ show that the
            // engine option reached the writer.
            const auto [zlibBytes, libdeflateBytes] = ExpectSamePixels(folder / "zlib", folder / "libdeflate");
            EXPECT_NE(zlibBytes, libdeflateBytes) << "the engine changed nothing";
            // Same pixels but different files: the filtered strategy must change zlib's output.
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
    // 32 / 5 = 6 and 32 / 3 = 10, so the plain grid uses 30 × 30 pixels and drops 2 columns and 2
    // rows.
    const TRun grid = RunCli(folder.Path(), {"--colonnes", "5", "--lignes", "3", "--dossier", "grille", "image.png"});
    ASSERT_EQ(grid.ExitCode, 0) << grid.Err;
    // 15.png is the last tile, in column 5 and row 3; without --bords it has the inner size.
    const auto inner = TileTests::ReadRaw(folder / "grille" / "15.png");
    EXPECT_EQ(inner.Width, 6);
    EXPECT_EQ(inner.Height, 10);
    // Run with one task and with three, so the edge tiles must come out right however the rows are
    // split.
    for (const char* tasks : {"1", "3"}) {
        SCOPED_TRACE(tasks);
        const std::string out = std::string("bords") + tasks;
        const TRun edges = RunCli(folder.Path(), {"--bords", "--taches", tasks, "--colonnes", "5", "--lignes", "3",
                                                  "--dossier", out, "image.png"});
        ASSERT_EQ(edges.ExitCode, 0) << edges.Err;
        EXPECT_EQ(edges.Out, "Terminé !\n");
        ASSERT_EQ(TileTests::FolderEntries(folder / out).size(), 15u);
        // With --bords, the last column is 6 + 2 = 8 pixels wide and the last row 10 + 2 = 12
        // high.
        const int widths[] = {6, 6, 6, 6, 8}, heights[] = {10, 10, 12};
        // Tiles are numbered down each column first: (k - 1) / 3 is the column index and (k - 1) %
        // 3 the row index. For k = 15 that is column 4 and row 2, an 8 × 12 tile. For k = 3 it is
        // column 0 and row 2, a 6 × 12 tile.
        for (int k = 1; k <= 15; ++k) {
            const auto tile = TileTests::ReadRaw(folder / out / (std::to_string(k) + ".png"));
            EXPECT_EQ(tile.Width, widths[(k - 1) / 3]) << k;
            EXPECT_EQ(tile.Height, heights[(k - 1) % 3]) << k;
        }
        // Tiles away from the edges are those of the grid without --bords.
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / out / "1.png"), TestSupport::ReadFileBytes(folder / "grille" / "1.png"));
    }
}

// A picture read through a pipe, as "-" or /dev/stdin, is read once and cut into the tiles of
// the same file given by name; the chunks after its image data included (they change nothing).
TEST(CarrelixCli, CutsAPipeLikeTheFileByName)
{
    // Two sources, one with chunks after its image data. Each is cut by name, then through a pipe
    // given as "-" and as /dev/stdin.
    for (const auto& file : {TestSupport::FixturePath("after-data", "rgb-key-after-idat.png"),
                             TileTests::SuiteFile("basi2c08.png")}) {
        SCOPED_TRACE(file.filename().string());
        TempDir folder;
        std::filesystem::copy_file(file, folder / "source.png");
        ASSERT_EQ(RunCli(folder.Path(), {"--colonnes", "3", "--lignes", "2", "--dossier", "byname", "source.png"}).ExitCode, 0);
        for (const char* input : {"-", "/dev/stdin"}) {
            SCOPED_TRACE(input);
            // The piped runs ask for three tasks while the reference gives no --taches, so the
            // equality also holds across task counts.
            const std::string command = "cd '" + folder.Path().string() + "' && cat source.png | '" CARRELIX_CLI
                                        "' --colonnes 3 --lignes 2 --taches 3 --dossier piped '" + input +
                                        "' >cli.out 2>cli.err";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(folder / "cli.err");
            // The 3 × 2 grid gives 6 tiles.
            const auto names = TileTests::FolderEntries(folder / "byname");
            ASSERT_EQ(names.size(), 6u);
            ASSERT_EQ(TileTests::FolderEntries(folder / "piped"), names);
            for (const auto& entry : names)
                EXPECT_EQ(TestSupport::ReadFileBytes(folder / "piped" / entry),
                          TestSupport::ReadFileBytes(folder / "byname" / entry))
                    << entry;
            // Removing the piped folder makes the next input write into a fresh folder, so its
            // tiles cannot be files the previous run left in place.
            std::filesystem::remove_all(folder / "piped");
        }
    }
}

// The picture lies in the output folder under a tile's name (or is a hard link to one): the
// cut is refused before anything is written, with exit code 2, and the picture is kept.
TEST(CarrelixCli, RefusesToOverwriteThePictureItCuts)
{
    TempDir folder;
    const auto original = TestSupport::ReadFileBytes(TestSupport::FixturePath("photos", "kodim23.png"));
    // The picture is named 1.png, the name the first tile gets in the output folder.
    TestSupport::WriteFileBytes(folder / "1.png", original);
    // --dossier . makes the output folder the picture's own, so tile 1 would be written over the
    // picture.
    TRun run = RunCli(folder.Path(), {"--colonnes", "3", "--lignes", "2", "--dossier", ".", "1.png"});
    EXPECT_EQ(run.ExitCode, 2);
    // The expected message is built by the library's own helper from the picture's name and the
    // tile path "./1.png".
    EXPECT_NE(run.Err.find(TileCutter::Messages::InputIsATile("1.png", std::filesystem::path(".") / "1.png")),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Out, "");
    // Nothing else appears in the folder: no tile was written, not even the tiles whose names do
    // not collide.
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"1.png"});
    EXPECT_EQ(TestSupport::ReadFileBytes(folder / "1.png"), original);

    std::filesystem::create_directory(folder / "out");
    // out/4.png is another name for the same file. Tile 4 of the 3 × 2 grid would write through it
    // into the picture, even though no name matches.
    std::filesystem::create_hard_link(folder / "1.png", folder / "out" / "4.png");
    run = RunCli(folder.Path(), {"--colonnes", "3", "--lignes", "2", "--dossier", "out", "1.png"});
    EXPECT_EQ(run.ExitCode, 2);
    // The cut is refused the same way: out keeps only the link, and the picture keeps its bytes.
    EXPECT_EQ(TileTests::FolderEntries(folder / "out"), std::vector<std::string>{"4.png"});
    EXPECT_EQ(TestSupport::ReadFileBytes(folder / "1.png"), original);
}
