// The way back: a folder of tiles with its list put together again, compared with the source
// read by libpng; and the folders that cannot be put together, which leave no output.
#include "TileCutter/Commands/Assemble.h"
#include "TileCutter/Planning/NameModel.h"
#include "TileCutter/Pixels/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileFile.h"
#include "TileCutter/Files/TileList.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace TileCutter;
using TestSupport::TempDir;
using TileTests::TRawImage;

namespace {

// One round trip to run: the name shown in the trace and the grid request to cut with.
struct TRoundTrip {
    const char* Name;
    TGridRequest Request;
};

// The file cut as the command line cuts it, in bands, with the list of its tiles.
void CutInBands(const std::filesystem::path& file, const TGridRequest& request, const std::filesystem::path& folder,
                int workers)
{
    // The options are built field by field from the request; every other option keeps its default,
    // so both cuts of a case differ only in Workers.
    TCutOptions options;
    options.Folder = folder;
    options.Workers = workers;
    options.Edges = request.Edges;
    options.Tiles.Overlap = request.Overlap;
    // For a request by count the tile width and height are passed as 0; for one by size they carry
    // its tile size, beside the same Columns and Rows arguments.
    options.Tiles.TileWidth = request.BySize ? request.TileWidth : 0;
    options.Tiles.TileHeight = request.BySize ? request.TileHeight : 0;
    // The list must be written: AssembleTiles refuses a folder without it, as RefusesAMissingList
    // shows.
    options.Tiles.List = true;
    CutFileInBands(file.string(), request.Columns, request.Rows, options, {});
}

} // namespace

// The command line's round trip: every file cut in bands with its edges and its list, with and
// without overlap, by 1 and 3 workers, then put back together: libpng reads the source again.
TEST(Assemble, GivesBackTheSourceOfEveryPngSuiteFileCutInBands)
{
    // Three grids: by size with edges, the same with overlap 2, and a 3 x 2 grid by count with
    // edges and overlap 9.
    const TRoundTrip trips[] = {
        {"7x5 edges", TGridRequest::Sized(7, 5, true, 0)},
        {"7x5 edges overlap 2", TGridRequest::Sized(7, 5, true, 2)},
        {"3 x 2 tiles by count, edges, overlap 9", TGridRequest::Counted(3, 2, true, 9)},
    };
    for (const std::string& file : TestSupport::ValidPngSuiteFiles()) {
        const auto path = TestSupport::FixturePath("pngsuite", file);
        const TRawImage source = TileTests::ReadRaw(path);
        for (const auto& trip : trips) {
            if (!trip.Request.BySize && (source.Width < trip.Request.Columns || source.Height < trip.Request.Rows))
                continue;   // too small for the grid: the window's rule refuses it
            // With 1 and with 3 workers alike, the folder must assemble back to the source.
            for (const int workers : {1, 3}) {
                SCOPED_TRACE(file + ", " + trip.Name + ", workers " + std::to_string(workers));
                // A fresh folder for each case, so an assembly reads only the tiles of its own
                // cut.
                TempDir folder;
                CutInBands(path, trip.Request, folder / "tiles", workers);
                AssembleTiles(folder / "tiles", folder / "back.png", TCutOptions(), {});
                const TRawImage back = TileTests::ReadRaw(folder / "back.png");
                ASSERT_EQ(back.Width, source.Width);
                ASSERT_EQ(back.Height, source.Height);
                // The output is not interlaced, even for an interlaced source from the suite.
                EXPECT_FALSE(back.Interlaced);
                // An empty report from CompareTile, at offset (0, 0) with the source's store
                // table, means every pixel of the output agrees with the source.
                EXPECT_EQ(TileTests::CompareTile(source, back, 0, 0, TileTests::StoreTable(source)), "");
            }
        }
    }
}

// A 768 x 512 photograph cut in bands with edges and overlap 1 comes back whole; cut without
// edges, only the region its tiles cover comes back.
TEST(Assemble, GivesBackAPhotographInBandsAndTheCutRegionWithoutEdges)
{
    const auto path = TestSupport::FixturePath("photos", "kodim23.png");
    const TRawImage source = TileTests::ReadRaw(path);
    Imaging::TPngImage image;
    image.LoadFromFile(path);
    {
        TempDir folder;
        CutInBands(path, TGridRequest::Sized(100, 70, true, 1), folder / "t", 3);
        TCutOptions options;
        // This assembly runs with the libdeflate engine; the other assemblies here keep the
        // default options.
        options.DeflateEngine = Imaging::TDeflateEngine::deLibdeflate;
        std::vector<int> progress;
        // The progress callback gets the index of each step and the total count of steps.
        AssembleTiles(folder / "t", folder / "back.png", options, [&](int k, int total) {
            progress.push_back(k);
            EXPECT_EQ(total, 8);   // 512 / 70: 7 whole rows and a last one
        });
        // Each step is reported once, in order, from 1 to the total of 8.
        EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        const TRawImage back = TileTests::ReadRaw(folder / "back.png");
        // With edges the last column and row reach the borders, so the full 768 x 512 comes back.
        ASSERT_EQ(back.Width, 768);
        ASSERT_EQ(back.Height, 512);
        EXPECT_EQ(TileTests::CompareTile(source, back, 0, 0, TileTests::StoreTable(source)), "");
    }
    {
        // Without edges the cut region is what comes back, overlap or not: 7 x 7 tiles of 100 x 70.
        TempDir folder;
        // The tiles are named by a pattern rather than by number; the assembly still finds them,
        // as they are named in the list.
        TileTests::CutWithList(image, TGridRequest::Sized(100, 70, false, 3), folder / "t",
                    "{image}_{c:2}_{l:2}.png");
        AssembleTiles(folder / "t", folder / "back.png", TCutOptions(), {});
        const TRawImage back = TileTests::ReadRaw(folder / "back.png");
        // 700 = 7 × 100 and 490 = 7 × 70: the last 68 columns and 22 rows of pixels are in no tile
        // and are not given back.
        ASSERT_EQ(back.Width, 700);
        ASSERT_EQ(back.Height, 490);
        EXPECT_EQ(TileTests::CompareTile(source, back, 0, 0, TileTests::StoreTable(source)), "");
    }
}

namespace {

// A folder of 2 x 2 tiles of basn2c08.png (32 x 32, RGB) with overlap 2 and its list; tiles
// 1..4 hold (0,0)-(18,18), (0,14)-(18,32), (14,0)-(32,18), (14,14)-(32,32).
class AssembleFaults : public testing::Test {
protected:
    // Each test gets a fresh folder with the cut and its list, and an output file holding 'old',
    // so that a refusal can be seen to leave it as it was.
    void SetUp() override
    {
        fImage.LoadFromFile(TestSupport::FixturePath("pngsuite", "basn2c08.png"));
        // Tiles of 16 with overlap 2 and no edges, on 32 pixels: the first column spans 0..18 once
        // the overlap is clipped at the border, the second 14..32, so every tile is 18 × 18.
        TileTests::CutWithList(fImage, TGridRequest::Sized(16, 16, false, 2), Tiles());
        TestSupport::WriteFileBytes(Output(), {'o', 'l', 'd'});
    }
    std::filesystem::path Tiles() const { return fFolder / "tiles"; }
    std::filesystem::path Output() const { return fFolder / "out.png"; }
    // The list is the file tuiles.csv inside the tile folder.
    std::filesystem::path List() const { return Tiles() / "tuiles.csv"; }
    std::string ListText() const
    {
        const auto bytes = TestSupport::ReadFileBytes(List());
        return std::string(bytes.begin(), bytes.end());
    }
    void SetListText(const std::string& text) const
    {
        TestSupport::WriteFileBytes(List(), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Only the first match is replaced; a failed ASSERT_NE returns from this helper only, so the
    // calling test goes on with the list unchanged.
    void ReplaceLine(const std::string& from, const std::string& to) const
    {
        std::string text = ListText();
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        SetListText(text);
    }
    // The assembly fails with exactly this message and the output is as it was.
    void ExpectRefused(const std::string& message) const
    {
        // Only an EAssembleError with exactly this message passes; any other exception, or none,
        // fails the test.
        TestSupport::ExpectThrowWithMessage<EAssembleError>(
            [&] { AssembleTiles(Tiles(), Output(), TCutOptions(), {}); }, message);
        EXPECT_EQ(TestSupport::ReadFileBytes(Output()), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        // The folder must hold just the output and the tiles: the refused assembly leaves no other
        // file behind.
        EXPECT_EQ(TileTests::FolderEntries(fFolder.Path()), (std::vector<std::string>{"out.png", "tiles"}));
    }

    TempDir fFolder;
    Imaging::TPngImage fImage;
};

} // namespace

TEST_F(AssembleFaults, TheUntouchedFolderComesBack)
{
    // Tiles are numbered down each column: tile 2 is column 1, row 2, at y = 14 = 16 − 2.
    EXPECT_EQ(ListText(), "fichier,numero,colonne,ligne,x,y,largeur,hauteur\n"
                          "1.png,1,1,1,0,0,18,18\n"
                          "2.png,2,1,2,0,14,18,18\n"
                          "3.png,3,2,1,14,0,18,18\n"
                          "4.png,4,2,2,14,14,18,18\n");
    // Assembling the folder as the cut wrote it must give back basn2c08.png pixel for pixel.
    AssembleTiles(Tiles(), Output(), TCutOptions(), {});
    const TRawImage source = TileTests::ReadRaw(TestSupport::FixturePath("pngsuite", "basn2c08.png"));
    EXPECT_EQ(TileTests::CompareTile(source, TileTests::ReadRaw(Output()), 0, 0, TileTests::StoreTable(source)), "");
}

TEST_F(AssembleFaults, RefusesAMissingList)
{
    std::filesystem::remove(List());
    ExpectRefused("Erreur ! Pas de liste des cases : " + List().string() +
                  " est introuvable (un dossier se réassemble s'il a été découpé avec sa liste).");
}

TEST_F(AssembleFaults, RefusesAMissingTile)
{
    // Only the last tile goes missing; its full path is named in the message.
    std::filesystem::remove(Tiles() / "4.png");
    ExpectRefused("Erreur ! La case " + (Tiles() / "4.png").string() + " est introuvable.");
}

TEST_F(AssembleFaults, RefusesATileOfTheWrongSize)
{
    // basn6a08.png is 32 × 32, so tile 3 has the wrong size for the 18 × 18 the list gives.
    std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn6a08.png"), Tiles() / "3.png",
                               std::filesystem::copy_options::overwrite_existing);
    ExpectRefused("Erreur ! La case " + (Tiles() / "3.png").string() +
                  " mesure 32 × 32 pixels au lieu des 18 × 18 de la liste.");
}

TEST_F(AssembleFaults, RefusesATileThatIsNoPicture)
{
    // Three bytes that are no PNG; only the start of the message is checked, since the reader's
    // own reason follows the colon.
    TestSupport::WriteFileBytes(Tiles() / "2.png", {1, 2, 3});
    try {
        AssembleTiles(Tiles(), Output(), TCutOptions(), {});
        ADD_FAILURE() << "no error";
    } catch (const EAssembleError& error) {
        // rfind with position 0 matches only at the start, so a result of 0 means the message
        // begins with the prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Erreur ! Impossible de lire la case " + (Tiles() / "2.png").string() + " : ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(Output()), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(AssembleFaults, RefusesATileOfAnotherType)
{
    // A blank grey 8-bit tile of the right size: only its type differs, and tile 1 is named as the
    // one it should match.
    auto grey = Imaging::TPngImage::CreateBlank(Imaging::COLOR_GRAYSCALE, 8, 18, 18);
    SaveTile(*grey, Tiles() / "4.png");
    ExpectRefused("Erreur ! La case " + (Tiles() / "4.png").string() +
                  " n'a pas le type de couleur, la profondeur ou la palette de la case " + (Tiles() / "1.png").string() +
                  " : les cases d'une même image sont toutes du même type.");
}

TEST_F(AssembleFaults, RefusesNeighboursThatDisagreeOnTheirOverlap)
{
    // Pixel (15, 3) of the picture is in tiles 1 and 3: changed in tile 1 only.
    Imaging::TPngImage tile;
    tile.LoadFromFile(Tiles() / "1.png");
    // Tile 1 starts at the origin, so its (15, 3) is the picture's (15, 3), which tile 3 (x from
    // 14) also holds; the XOR changes the pixel's value in tile 1 only.
    tile.SetPixels(15, 3, tile.Pixels(15, 3) ^ 0x010101);
    SaveTile(tile, Tiles() / "1.png");
    ExpectRefused("Erreur ! Les cases " + (Tiles() / "1.png").string() + " et " + (Tiles() / "3.png").string() +
                  " ne s'accordent pas sur le pixel (15, 3) de l'image.");
}

TEST_F(AssembleFaults, RefusesDisagreementAcrossRowsAndInAlpha)
{
    // Pixel (2, 16) lies in tiles 1 and 2 (rows 14..17 are shared); its alpha differs in tile 2.
    Imaging::TPngImage tile;
    tile.LoadFromFile(Tiles() / "2.png");
    // Tile 2 starts at y = 14, so its row 2 is row 16 of the picture; the alpha at x = 2 is set to
    // 7 there while tile 1 keeps its own.
    tile.AlphaScanline(2)[2] = 7;
    SaveTile(tile, Tiles() / "2.png");
    ExpectRefused("Erreur ! Les cases " + (Tiles() / "1.png").string() + " et " + (Tiles() / "2.png").string() +
                  " ne s'accordent pas sur le pixel (2, 16) de l'image.");
}

// Each case edits one or two lines of the list and names the refusal expected: a missing tile, a
// duplicate cell, mismatched edges, a column that ends early, and gaps at x = 18 and x = 0.
TEST_F(AssembleFaults, RefusesListsThatAreNoGrid)
{
    const std::string list = List().string();
    const struct {
        const char* From;
        const char* To;
        std::string Message;
    } cases[] = {
        {"4.png,4,2,2,14,14,18,18\n", "", "Erreur ! La liste des cases " + list +
                                              " ne couvre pas l'image : aucune case ne contient le pixel (14, 14)."},
        {"4.png,4,2,2,", "4.png,4,2,1,",
         "Erreur ! La liste des cases " + list + " nomme deux fois la case de la colonne 2, ligne 1."},
        {"4.png,4,2,2,14,14,18,18", "4.png,4,2,2,15,14,17,18",
         "Erreur ! La liste des cases " + list +
             " ne décrit pas une grille : les cases 3.png et 4.png, de la même colonne, n'ont pas les mêmes bords "
             "gauche et droit."},
        // The tile altered may be the first of its column or row: both are named.
        {"1.png,1,1,1,0,0,18,18", "1.png,1,1,1,0,1,18,17",
         "Erreur ! La liste des cases " + list +
             " ne décrit pas une grille : les cases 1.png et 3.png, de la même ligne, n'ont pas les mêmes bords haut "
             "et bas."},
        {"3.png,3,2,1,14,0,18,18\n4.png,4,2,2,14,14,18,18", "3.png,3,2,1,14,0,3,18\n4.png,4,2,2,14,14,3,18",
         "Erreur ! La liste des cases " + list +
             " ne décrit pas une grille : la colonne de la case 3.png commence ou finit avant celle de la case 1.png, "
             "qui la précède."},
        {"3.png,3,2,1,14,0,18,18\n4.png,4,2,2,14,14,18,18",
         "3.png,3,2,1,19,0,13,18\n4.png,4,2,2,19,14,13,18",
         "Erreur ! La liste des cases " + list + " ne couvre pas l'image : aucune case ne contient le pixel (18, 0)."},
        {"1.png,1,1,1,0,0,18,18\n2.png,2,1,2,0,14,18,18",
         "1.png,1,1,1,1,0,17,18\n2.png,2,1,2,1,14,17,18",
         "Erreur ! La liste des cases " + list + " ne couvre pas l'image : aucune case ne contient le pixel (0, 0)."},
    };
    // The list is restored before each case, so the edits never add up from one case to the next.
    const std::string original = ListText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From);
        SetListText(original);
        ReplaceLine(c.From, c.To);
        ExpectRefused(c.Message);
    }
}
