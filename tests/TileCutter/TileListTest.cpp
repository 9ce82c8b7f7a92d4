// The list of tiles: the text written, what is read back, the lines refused, and a list that
// appears only once it is published.
#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileList.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

using namespace TileCutter;
using TestSupport::TempDir;

namespace {

TTileListEntry Entry(std::string file, int number, int column, int row, int x, int y, int width, int height)
{
    return {std::move(file), number, column, row, Platform::Rect(x, y, x + width, y + height)};
}

const std::filesystem::path List = "D/tuiles.csv";

} // namespace

TEST(TileList, WritesAHeaderThenOneLinePerTile)
{
    const std::vector<TTileListEntry> entries{Entry("1.png", 1, 1, 1, 0, 0, 5, 4), Entry("2.png", 2, 1, 2, 0, 2, 5, 5),
                                              Entry("a,b \"c\".png", 3, 2, 1, 3, 0, 7, 4)};
    EXPECT_EQ(TileListText(entries), "fichier,numero,colonne,ligne,x,y,largeur,hauteur\n"
                                     "1.png,1,1,1,0,0,5,4\n"
                                     "2.png,2,1,2,0,2,5,5\n"
                                     "\"a,b \"\"c\"\".png\",3,2,1,3,0,7,4\n");
}

TEST(TileList, ListsPlacesOfALayoutFromOne)
{
    const TTileLayout layout = TTileLayout::For(10, 7, TGridRequest::Sized(4, 3, true, 1));
    // Tile 6: column 2, row 3, place (4, 6)-(8, 7), held (3, 5)-(9, 7).
    EXPECT_EQ(ListEntry(layout.Place(6), "6.png"), Entry("6.png", 6, 2, 3, 3, 5, 6, 2));
}

TEST(TileList, ReadsBackWhatItWrites)
{
    const std::vector<TTileListEntry> entries{Entry("1.png", 1, 1, 1, 0, 0, 5, 4),
                                              Entry("x,\"y\"\nz.png", 2, 1, 2, 0, 2, 5, 5)};
    EXPECT_EQ(ParseTileList(TileListText(entries), List), entries);
    // Carriage returns and a missing last line feed, as other programs may write.
    const auto parsed = ParseTileList("fichier,numero,colonne,ligne,x,y,largeur,hauteur\r\n"
                                      "1.png,1,1,1,0,0,5,4\r\n"
                                      "2.png,2,1,2,0,2,5,5",
                                      List);
    EXPECT_EQ(parsed, (std::vector<TTileListEntry>{entries[0], Entry("2.png", 2, 1, 2, 0, 2, 5, 5)}));
}

TEST(TileList, RefusesWhatIsNoListOfTiles)
{
    const std::string header = "fichier,numero,colonne,ligne,x,y,largeur,hauteur\n";
    const struct {
        std::string Text;
        std::string Message;
    } cases[] = {
        {"", "Erreur ! Liste des cases D/tuiles.csv, ligne 1 : l'en-tête n'est pas celui d'une liste de cases."},
        {"file,n,c,l,x,y,w,h\n1.png,1,1,1,0,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 1 : l'en-tête n'est pas celui d'une liste de cases."},
        {header, "Erreur ! Liste des cases D/tuiles.csv, ligne 1 : aucune case n'est listée."},
        {header + "1.png,1,1,1,0,0,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : 8 champs séparés par des virgules sont attendus."},
        {header + "1.png,1,1,1,0,0,1,1\n\"2.png,2,1,2,0,1,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 3 : 8 champs séparés par des virgules sont attendus."},
        {header + "1.png,1,1,1,0,0,1,x\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : un nombre entier positif est attendu."},
        {header + "1.png,0,1,1,0,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : un nombre entier positif est attendu."},
        {header + "1.png,1,1,1,-1,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : un nombre entier positif est attendu."},
        // Numbers past what a rectangle of a picture can reach say so.
        {header + "1.png,1,1,1,2147483647,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : nombre trop grand : un rectangle de l'image finit au plus "
         "au pixel 2147483647."},
        {header + "1.png,1,1,1,0,99999999999,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : nombre trop grand : un rectangle de l'image finit au plus "
         "au pixel 2147483647."},
        {header + "1.png,1,1,1,0,-99999999999,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : un nombre entier positif est attendu."},
        {header + "1.png,1,1,1,0,0,0,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : une case doit mesurer au moins 1 pixel de côté."},
        {header + "../1.png,1,1,1,0,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : nom de fichier vide ou hors du dossier."},
        {header + ",1,1,1,0,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : nom de fichier vide ou hors du dossier."},
        {header + "..,1,1,1,0,0,1,1\n",
         "Erreur ! Liste des cases D/tuiles.csv, ligne 2 : nom de fichier vide ou hors du dossier."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TestSupport::ExpectThrowWithMessage<EAssembleError>([&] { ParseTileList(c.Text, List); }, c.Message);
    }
}

TEST(TileList, IsPublishedWholeOrNotAtAll)
{
    TempDir folder;
    const std::vector<TTileListEntry> entries{Entry("1.png", 1, 1, 1, 0, 0, 5, 4)};
    TestSupport::WriteFileBytes(folder / "tuiles.csv", {'o', 'l', 'd'});
    {
        TPendingTileList pending(folder.Path(), entries);
        // Not there yet: the old list is untouched.
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / "tuiles.csv"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
    // Never published: gone without a trace, the old list still there.
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"tuiles.csv"});
    EXPECT_EQ(TestSupport::ReadFileBytes(folder / "tuiles.csv"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    {
        TPendingTileList pending(folder.Path(), entries);
        pending.Publish();
    }
    EXPECT_EQ(ReadTileList(folder.Path()), entries);
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"tuiles.csv"});
}

TEST(TileList, SaysWhenAFolderHasNoList)
{
    TempDir folder;
    TestSupport::ExpectThrowWithMessage<EAssembleError>(
        [&] { ReadTileList(folder.Path()); },
        "Erreur ! Pas de liste des cases : " + (folder / "tuiles.csv").string() +
            " est introuvable (un dossier se réassemble s'il a été découpé avec sa liste).");
}
