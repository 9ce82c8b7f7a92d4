// Tile names from a model: every field, zero padding, and the models that are refused before
// anything is written.
#include "TileCutter/Planning/NameModel.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileList.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TileCutter;
using TestSupport::ExpectThrowWithMessage;

namespace {

// Lays out tiles of a given size; edges and overlap are off unless asked.
TTileLayout Layout(int width, int height, int tileWidth, int tileHeight, bool edges = false, int overlap = 0)
{
    return TTileLayout::For(width, height, TGridRequest::Sized(tileWidth, tileHeight, edges, overlap));
}

} // namespace

TEST(TileNameModel, FillsEveryField)
{
    // 10 x 7 in tiles of 4 x 3 with edges and overlap 1: tile 6 is column 2, row 3 (from 1),
    // its place starts at (4, 6) whatever the overlap.
    const TTileLayout layout = Layout(10, 7, 4, 3, true, 1);
    // Rows with no Name are skipped below. In the layout, tile 9 is the third column's third row:
    // x = 2 * 4 = 8 and y = 2 * 3 = 6, padded to "t03x03y00080006.png".
    const struct {
        const char* Model;
        int Tile;
        const char* Name;
    } cases[] = {
        {"{n}.png", 6, "6.png"},
        {"{c}_{l}.png", 6, "2_3.png"},
        {"{x}-{y}.png", 6, "4-6.png"},
        {"{image}_{n}.png", 6, "photo_6.png"},
        {"{n:3}.png", 6, "006.png"},
        {"{image}/{n}", 0, nullptr},   // refused below, listed here for completeness of fields
        {"t{c:2}x{l:2}y{x:4}{y:4}.png", 9, "t03x03y00080006.png"},
        {"{n:1}", 1, "1"},
        {"{{n}", 0, nullptr},
        {"plain.png", 1, "plain.png"},
        {"{image}", 1, "photo"},
    };
    for (const auto& c : cases) {
        // Models refused elsewhere carry no Name and are not built here.
        if (!c.Name)
            continue;
        SCOPED_TRACE(c.Model);
        const TNameModel model(c.Model);
        // NameFields takes the tile's place in the layout and the picture's name, and the model
        // fills its fields from them.
        EXPECT_EQ(model.Name(NameFields(layout.Place(c.Tile), "photo")), c.Name);
    }
}

TEST(TileNameModel, PadsToAWidthAndKeepsWiderNumbers)
{
    const TNameModel model("{n:3}");
    // The braces give n first and x fourth. The width is a minimum: 7 becomes 007, while 1234
    // keeps its four digits.
    EXPECT_EQ(model.Name({7, 1, 1, 0, 0, ""}), "007");
    EXPECT_EQ(model.Name({123, 1, 1, 0, 0, ""}), "123");
    EXPECT_EQ(model.Name({1234, 1, 1, 0, 0, ""}), "1234");
    EXPECT_EQ(TNameModel("{x:20}").Name({1, 1, 1, 5, 0, ""}), "00000000000000000005");
}

TEST(TileNameModel, DefaultModelGivesTheWindowNames)
{
    // The default model names tiles by number with .png: 9 x 4 in tiles of 3 x 2 gives 3 columns
    // and 2 rows, so 6 names.
    const TNameModel model;
    EXPECT_TRUE(model.IsDefault());
    const auto names = model.Names(Layout(9, 4, 3, 2), "x");
    const std::vector<std::string> expected{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"};
    EXPECT_EQ(names, expected);
}

TEST(TileNameModel, RefusesModelsItCannotUse)
{
    // A model is refused for an empty text, an unknown or empty field, fields being
    // case-sensitive, a lone or doubled brace, a width outside 1 to 20 or on {image}, and any "/",
    // leading or inside.
    const struct {
        const char* Model;
        const char* Message;
    } cases[] = {
        {"", "le modèle de nom est vide"},
        {"{z}.png", "le modèle de nom « {z}.png » contient un champ inconnu « {z} » : les champs sont {n}, {c}, {l}, "
                    "{x}, {y} et {image}"},
        {"{N}.png", "le modèle de nom « {N}.png » contient un champ inconnu « {N} » : les champs sont {n}, {c}, {l}, "
                    "{x}, {y} et {image}"},
        {"{}.png", "le modèle de nom « {}.png » contient un champ inconnu « {} » : les champs sont {n}, {c}, {l}, "
                   "{x}, {y} et {image}"},
        {"{n.png", "le modèle de nom « {n.png » contient une accolade sans sa paire"},
        {"n}.png", "le modèle de nom « n}.png » contient une accolade sans sa paire"},
        {"{{n}}", "le modèle de nom « {{n}} » contient une accolade sans sa paire"},
        {"{n:}", "le modèle de nom « {n:} » donne une largeur incorrecte dans « {n:} » : un nombre de 1 à 20 est "
                 "attendu après « : », et seulement pour {n}, {c}, {l}, {x} et {y}"},
        {"{n:0}", "le modèle de nom « {n:0} » donne une largeur incorrecte dans « {n:0} » : un nombre de 1 à 20 est "
                  "attendu après « : », et seulement pour {n}, {c}, {l}, {x} et {y}"},
        {"{n:21}", "le modèle de nom « {n:21} » donne une largeur incorrecte dans « {n:21} » : un nombre de 1 à 20 "
                   "est attendu après « : », et seulement pour {n}, {c}, {l}, {x} et {y}"},
        {"{n:-3}", "le modèle de nom « {n:-3} » donne une largeur incorrecte dans « {n:-3} » : un nombre de 1 à 20 "
                   "est attendu après « : », et seulement pour {n}, {c}, {l}, {x} et {y}"},
        {"{image:3}", "le modèle de nom « {image:3} » donne une largeur incorrecte dans « {image:3} » : un nombre de "
                      "1 à 20 est attendu après « : », et seulement pour {n}, {c}, {l}, {x} et {y}"},
        {"../{n}.png", "le modèle de nom « ../{n}.png » contient « / » : les cases doivent rester dans le dossier de "
                       "sortie"},
        {"/tmp/{n}.png", "le modèle de nom « /tmp/{n}.png » contient « / » : les cases doivent rester dans le "
                         "dossier de sortie"},
        {"{c}/{l}.png", "le modèle de nom « {c}/{l}.png » contient « / » : les cases doivent rester dans le dossier "
                        "de sortie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model);
        // Building the model alone throws, so a bad model is caught before any layout or name is
        // made.
        ExpectThrowWithMessage<ENameModelError>([&] { TNameModel model(c.Model); }, c.Message);
    }
}

TEST(TileNameModel, RefusesNamesThatAreNotFilesOfTheFolder)
{
    // A single tile, so no two names can collide and only the name itself is judged.
    const TTileLayout one = Layout(4, 4, 4, 4);
    ExpectThrowWithMessage<ENameModelError>(
        [&] { TNameModel("..").Names(one, "x"); },
        "le modèle de nom « .. » donne le nom « .. », qui ne désigne pas un fichier du dossier de sortie");
    ExpectThrowWithMessage<ENameModelError>(
        [&] { TNameModel(".").Names(one, "x"); },
        "le modèle de nom « . » donne le nom « . », qui ne désigne pas un fichier du dossier de sortie");
    // The picture's name brings the dots.
    ExpectThrowWithMessage<ENameModelError>(
        [&] { TNameModel("{image}").Names(one, ".."); },
        "le modèle de nom « {image} » donne le nom « .. », qui ne désigne pas un fichier du dossier de sortie");
    // An empty picture name makes {image} give an empty name, refused like "." and "..".
    ExpectThrowWithMessage<ENameModelError>(
        [&] { TNameModel("{image}").Names(one, ""); },
        "le modèle de nom « {image} » donne le nom «  », qui ne désigne pas un fichier du dossier de sortie");
    // The list's name is taken.
    ExpectThrowWithMessage<ENameModelError>(
        [&] { TNameModel("tuiles.csv").Names(one, "x", TileListName); },
        "le modèle de nom « tuiles.csv » donne le nom « tuiles.csv », qui est celui de la liste des cases");
    // A dot-dot inside a name is an ordinary file name.
    EXPECT_EQ(TNameModel("..{n}..png").Names(one, "x").front(), "..1..png");
}

// 8 x 6 in tiles of 4 x 3 makes two rows. Tiles 1 and 2 share column 1, and the message names the
// first pair that collides.
TEST(TileNameModel, RefusesModelsThatGiveTwoTilesOneName)
{
    // Two rows: column alone names two tiles alike.
    ExpectThrowWithMessage<ENameModelError>(
        [] { TNameModel("{c}.png").Names(Layout(8, 6, 4, 3), "x"); },
        "le modèle de nom « {c}.png » donne le même nom « 1.png » aux cases 1 et 2");
    // Fields side by side: column 1, row 11 and column 11, row 1 are both "111".
    ExpectThrowWithMessage<ENameModelError>(
        [] { TNameModel("{c}{l}").Names(Layout(11, 11, 1, 1), "x"); },
        "le modèle de nom « {c}{l} » donne le même nom « 111 » aux cases 11 et 111");
    // No field at all: fine for one tile, refused for two.
    EXPECT_NO_THROW(TNameModel("{image}.png").Names(Layout(4, 4, 4, 4), "x"));
    // Two tiles side by side take the same name when the model has no field that varies.
    EXPECT_THROW(TNameModel("{image}.png").Names(Layout(8, 4, 4, 4), "x"), ENameModelError);
    // Column alone is enough with a single row.
    EXPECT_NO_THROW(TNameModel("{c}.png").Names(Layout(8, 3, 4, 3), "x"));
}

// The extension is dropped only when it is .png, in any case. Only the last one goes, a name with
// no extension is kept, and both "-" and a bare ".png" give "image".
TEST(TileNameModel, TakesThePictureNameWithoutItsFolderAndExtension)
{
    EXPECT_EQ(ImageName("photo.png"), "photo");
    EXPECT_EQ(ImageName("dir/Carte.PNG"), "Carte");
    EXPECT_EQ(ImageName("/a/b/scan.tar.png"), "scan.tar");
    EXPECT_EQ(ImageName("noext"), "noext");
    EXPECT_EQ(ImageName("image.jpg"), "image.jpg");
    EXPECT_EQ(ImageName("-"), "image");
    EXPECT_EQ(ImageName("dir/.png"), "image");
}
