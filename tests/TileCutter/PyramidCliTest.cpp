// carrelix-cli --pyramide as a user runs it: the options that go with it and those that do not,
// the files a run writes, the row filter its tiles are written with, and the viewer page with
// or without Leaflet on the system. The pixels of every level are checked in PyramidCutTest,
// the pages in real browsers in ViewerTest.
#include "TileCutter/TileMessages.h"

#include "Support/TestSupport.h"
#include "CliRun.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;
using TileTests::FilesBelow;
using CliTests::RunCli;
using CliTests::TRun;
using TestSupport::TempDir;

namespace {

std::uint32_t BigEndian(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// The filter type of every row of a non-interlaced PNG file, read plainly: the IDAT chunks
// joined, inflated with zlib, the first byte of each row.
std::vector<int> RowFilters(const fs::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0;
    std::vector<std::uint8_t> data;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = BigEndian(&bytes[at]);
        const std::string type(bytes.begin() + std::ptrdiff_t(at) + 4, bytes.begin() + std::ptrdiff_t(at) + 8);
        const std::uint8_t* body = &bytes[at + 8];
        if (type == "IHDR") {
            width = BigEndian(body);
            height = BigEndian(body + 4);
            depth = body[8];
            colorType = body[9];
            EXPECT_EQ(body[12], 0) << file << " is interlaced";
        } else if (type == "IDAT")
            data.insert(data.end(), body, body + length);
        at += 12 + length;
    }
    const int channels = colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4;
    const std::size_t rowBytes = 1 + (std::size_t(width) * std::size_t(channels) * std::size_t(depth) + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * height);
    uLongf size = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, data.data(), uLong(data.size())), Z_OK) << file;
    EXPECT_EQ(size, rows.size()) << file;
    std::vector<int> filters;
    for (std::size_t row = 0; row < height; ++row)
        filters.push_back(rows[row * rowBytes]);
    return filters;
}

// The one filter type all rows of all tiles have, or -1 when they differ.
int OneFilterOfAll(const fs::path& folder)
{
    std::set<int> types;
    for (const std::string& name : FilesBelow(folder))
        if (name.ends_with(".png") && !name.starts_with("leaflet") && !name.starts_with("openseadragon"))
            for (const int type : RowFilters(folder / name))
                types.insert(type);
    return types.size() == 1 ? *types.begin() : -1;
}

} // namespace

TEST(CarrelixCliPyramid, RefusesOptionsThatDoNotGoWithIt)
{
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } cases[] = {
        {{"--pyramide", "tuiles", "a.png"},
         "type de pyramide inconnu « tuiles » : les types sont dzi, xyz, iiif, iiif2, zoomify et google"},
        {{"--pyramide", "dzi", "--colonnes", "4", "a.png"},
         "l'option « --colonnes » ne va pas avec « --pyramide », dont les cases se donnent par leur côté (--taille N)"},
        {{"--lignes=2", "--pyramide=xyz", "a.png"},
         "l'option « --lignes » ne va pas avec « --pyramide », dont les cases se donnent par leur côté (--taille N)"},
        {{"--pyramide", "dzi", "--bords", "a.png"},
         "l'option « --bords » ne va pas avec « --pyramide », qui garde toujours tous les pixels de l'image"},
        {{"--pyramide", "xyz", "--garder-type", "a.png"},
         "l'option « --garder-type » ne va pas avec « --pyramide », dont les niveaux réduits sont toujours de 8 bits, "
         "gris ou RVB (avec alpha quand l'image peut être transparente)"},
        {{"--visionneuse", "a.png"},
         "« --visionneuse » va avec « --pyramide dzi » ou « --pyramide xyz » ou « --pyramide iiif » ou « --pyramide "
         "iiif2 » ou « --pyramide zoomify » ou « --pyramide google »"},
        {{"--pyramide", "dzi", "--profondeur", "tuile", "a.png"},
         "valeur incorrecte « tuile » pour « --profondeur » : pixel, case ou une est attendu"},
        {{"--pyramide", "xyz", "--profondeur", "pixel", "a.png"},
         "une pyramide xyz ne va pas avec « --profondeur pixel » : ses clients attendent ses niveaux de toujours "
         "(profondeurs case et une)"},
        {{"--pyramide", "google", "--profondeur=pixel", "a.png"},
         "une pyramide google ne va pas avec « --profondeur pixel » : ses clients attendent ses niveaux de toujours "
         "(profondeurs case et une)"},
        {{"--pyramide", "zoomify", "--profondeur", "une", "a.png"},
         "une pyramide zoomify ne va pas avec « --profondeur une » : ses clients attendent ses niveaux de toujours "
         "(profondeur case)"},
        {{"--profondeur", "une", "a.png"}, "« --profondeur » et « --adresse » vont avec « --pyramide »"},
        {{"--adresse", "https://example.org", "a.png"}, "« --profondeur » et « --adresse » vont avec « --pyramide »"},
        {{"--pyramide", "dzi", "--adresse", "https://example.org", "a.png"},
         "« --adresse » ne sert qu'aux pyramides iiif et iiif2, qui se nomment par leur adresse ; une pyramide dzi "
         "n'en a pas besoin"},
        {{"--pyramide", "xyz", "--chevauchement", "1", "a.png"}, "les cases d'une pyramide xyz ne se chevauchent pas"},
        {{"--pyramide", "dzi", "--taille", "0", "a.png"},
         "valeur incorrecte « 0 » pour « --taille » : LxH ou N est attendu (largeur et hauteur des cases en pixels, "
         "de 1 à 65535)"},
        {{"--pyramide", "dzi", "--chevauchement", "-1", "a.png"},
         "valeur incorrecte « -1 » pour « --chevauchement » : un nombre entier de 0 à 65535 est attendu"},
        {{"--pyramide", "dzi", "--pyramide", "xyz", "a.png"}, "l'option « --pyramide » est donnée deux fois"},
    };
    for (const auto& row : cases)
        CliTests::ExpectUsageError(row.Arguments, row.Reason);
}

// --adresse takes an http:// or https:// address and nothing that could change what the id says
// or where a client goes: no other scheme, no space or control character, no bare scheme.
TEST(CarrelixCliPyramid, RefusesAnAddressThatIsNotAWebAddress)
{
    for (const std::string address : {"ftp://example.org/images", "javascript:alert(1)", "/srv/images", "http://",
                                      "https:///images", "http://exemple.org/mes images", "http://a.org/\x01",
                                      "http://a.org/\"\n", "", "http://été.fr", "example.org"}) {
        SCOPED_TRACE(address);
        CliTests::ExpectUsageError({"--pyramide", "iiif", "--adresse", address, "a.png"},
                                   "adresse incorrecte « " + address +
                                       " » pour « --adresse » : une adresse http:// ou https:// sans espace, "
                                       "caractère de contrôle ni lettre hors ASCII (à écrire %XX) est attendue (là "
                                       "où le dossier de sortie sera servi)");
    }
}

// The id of info.json: the relative name of the picture's folder, or --adresse followed by it
// (percent-encoded; with several pictures, each one's folder in the output folder first).
TEST(CarrelixCliPyramid, NamesTheIiifServiceByWhereItIsServed)
{
    const struct {
        std::vector<std::string> Arguments;
        std::vector<std::string> Pictures;
        std::string InfoFile, Id;
    } cases[] = {
        {{"--pyramide", "iiif"}, {"vue #1.png"}, "vue #1/info.json", "\"id\": \"vue%20%231\""},
        {{"--pyramide", "iiif", "--adresse", "HTTPS://exemple.org/images/"},
         {"vue #1.png"},
         "vue #1/info.json",
         "\"id\": \"HTTPS://exemple.org/images/vue%20%231\""},
        {{"--pyramide", "iiif2", "--adresse", "http://exemple.org/a?b=\"c\""},
         {"a.png", "b.png"},
         "b/b/info.json",
         "\"@id\": \"http://exemple.org/a?b=\\\"c\\\"/b/b\""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.InfoFile);
        TempDir folder;
        std::vector<std::string> arguments = row.Arguments;
        arguments.insert(arguments.end(), {"--dossier", "sortie"});
        for (const std::string& picture : row.Pictures) {
            fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / picture);
            arguments.push_back(picture);
        }
        const TRun run = RunCli(folder.Path(), arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(CliTests::ReadText(folder / "sortie" / row.InfoFile).find(row.Id), std::string::npos)
            << CliTests::ReadText(folder / "sortie" / row.InfoFile);
    }
}

// The files of each kind of pyramid of a 32 x 32 picture in tiles of 16, and the row filter of
// their tiles where --filtres gives one (the grid's own default stays Sub alone).
TEST(CarrelixCliPyramid, WritesTheFilesOfItsKind)
{
    const std::string descriptor = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"png\" "
                                   "Overlap=\"1\" TileSize=\"16\">\n"
                                   "  <Size Width=\"32\" Height=\"32\"/>\n"
                                   "</Image>\n";
    // Deep Zoom: levels 0 (1 x 1) to 5 (32 x 32, 2 x 2 tiles). x/y/z: level 0 one tile of 16
    // holding the picture at 16 x 16, level 1 the picture in 2 x 2 tiles.
    const std::set<std::string> dzi = {"image.dzi",           "image_files/0/0_0.png", "image_files/1/0_0.png",
                                       "image_files/2/0_0.png", "image_files/3/0_0.png", "image_files/4/0_0.png",
                                       "image_files/5/0_0.png", "image_files/5/1_0.png", "image_files/5/0_1.png",
                                       "image_files/5/1_1.png"};
    const std::set<std::string> xyz = {"0/0/0.png", "1/0/0.png", "1/1/0.png", "1/0/1.png", "1/1/1.png"};
    const int Sub = 1, Paeth = 4, Chosen = -1;
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        std::set<std::string> Files;   // empty: the grid's 80 tiles
        int Filter;                    // of every row of every tile; Chosen: not checked here
    } cases[] = {
        {"dzi", {"--pyramide", "dzi", "--taille", "16"}, dzi, Chosen},
        {"dzi, --filtres sub", {"--pyramide", "dzi", "--taille", "16", "--filtres", "sub"}, dzi, Sub},
        {"xyz", {"--pyramide", "xyz", "--taille=16"}, xyz, Chosen},
        {"xyz, --filtres paeth", {"--pyramide", "xyz", "--taille=16", "--filtres=paeth"}, xyz, Paeth},
        {"the grid", {"--bords"}, {}, Sub},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TempDir folder;
        fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32 RGB
        std::vector<std::string> arguments = row.Arguments;
        arguments.insert(arguments.end(), {"--taches", "2", "--dossier", "sortie", "image.png"});
        const TRun run = RunCli(folder.Path(), arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "Terminé !\n");
        EXPECT_EQ(run.Err, "");
        const fs::path out = folder / "sortie";
        if (!row.Files.empty()) {
            EXPECT_EQ(FilesBelow(out), row.Files);
        } else {
            EXPECT_EQ(std::ranges::count_if(FilesBelow(out), [](const std::string& name) { return name.ends_with(".png"); }),
                      80);
        }
        if (row.Files.contains("image.dzi")) {
            EXPECT_EQ(CliTests::ReadText(out / "image.dzi"), descriptor);
        }
        if (row.Filter != Chosen) {
            EXPECT_EQ(OneFilterOfAll(out), row.Filter);
        }
    }
}

// --profondeur: the levels a pyramid keeps, numbered as at the layout's own depth (Deep Zoom's
// folder 4 is its level of 16 x 16 whatever the depth).
TEST(CarrelixCliPyramid, KeepsTheLevelsItsDepthAsks)
{
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        std::set<std::string> Files;
    } cases[] = {
        {"dzi case",
         {"--pyramide", "dzi", "--profondeur", "case"},
         {"image.dzi", "image_files/4/0_0.png", "image_files/5/0_0.png", "image_files/5/1_0.png",
          "image_files/5/0_1.png", "image_files/5/1_1.png"}},
        {"dzi une",
         {"--pyramide", "dzi", "--profondeur", "une"},
         {"image.dzi", "image_files/5/0_0.png", "image_files/5/1_0.png", "image_files/5/0_1.png",
          "image_files/5/1_1.png"}},
        {"xyz une", {"--pyramide", "xyz", "--profondeur", "une"}, {"1/0/0.png", "1/1/0.png", "1/0/1.png", "1/1/1.png"}},
        {"google une",
         {"--pyramide", "google", "--profondeur", "une"},
         {"image/1/0/0.png", "image/1/0/1.png", "image/1/1/0.png", "image/1/1/1.png"}},
        {"zoomify case",
         {"--pyramide", "zoomify", "--profondeur", "case"},
         {"image/ImageProperties.xml", "image/TileGroup0/0-0-0.png", "image/TileGroup0/1-0-0.png",
          "image/TileGroup0/1-1-0.png", "image/TileGroup0/1-0-1.png", "image/TileGroup0/1-1-1.png"}},
        {"iiif une",
         {"--pyramide", "iiif", "--profondeur", "une"},
         {"image/info.json", "image/0,0,16,16/16,16/0/default.png", "image/16,0,16,16/16,16/0/default.png",
          "image/0,16,16,16/16,16/0/default.png", "image/16,16,16,16/16,16/0/default.png"}},
        {"iiif2 pixel",
         {"--pyramide", "iiif2", "--profondeur", "pixel", "--taille", "32"},
         {"image/info.json", "image/full/1,/0/default.png", "image/0,0,32,32/1,/0/default.png",
          "image/full/2,/0/default.png", "image/0,0,32,32/2,/0/default.png", "image/full/4,/0/default.png",
          "image/0,0,32,32/4,/0/default.png", "image/full/8,/0/default.png", "image/0,0,32,32/8,/0/default.png",
          "image/full/16,/0/default.png", "image/0,0,32,32/16,/0/default.png", "image/full/32,/0/default.png",
          "image/0,0,32,32/32,/0/default.png", "image/full/full/0/default.png"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TempDir folder;
        fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32 RGB
        std::vector<std::string> arguments = row.Arguments;
        if (std::ranges::find(arguments, "--taille") == arguments.end())
            arguments.insert(arguments.end(), {"--taille", "16"});
        arguments.insert(arguments.end(), {"--dossier", "sortie", "image.png"});
        const TRun run = RunCli(folder.Path(), arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(FilesBelow(folder / "sortie"), row.Files);
    }
}

// --sans-vides with a pyramid: of a picture whose right half is fully transparent, the tiles
// there are not written (in JPEG, those all of the background colour, which the transparent
// pixels become) and are counted; the descriptor stays whole.
TEST(CarrelixCliPyramid, LeavesOutTheTilesThatShowNothing)
{
    // 32 x 32 RGBA: the left half opaque red (white, for the JPEG case of a picture all of the
    // background colour), the right half transparent.
    const auto picture = [](std::uint8_t red, std::uint8_t rest) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (x < 16)
                    pixels.insert(pixels.end(), {red, rest, rest, 255});
                else
                    pixels.insert(pixels.end(), {0, 0, 0, 0});
        return TileTests::MakePng(32, 32, 8, 6, pixels);
    };
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        bool White;
        std::set<std::string> Files;
        std::string Said;
    } cases[] = {
        {"dzi",
         {"--pyramide", "dzi", "--profondeur", "case", "--chevauchement", "0"},
         false,
         {"image.dzi", "image_files/4/0_0.png", "image_files/5/0_0.png", "image_files/5/0_1.png"},
         "2 cases entièrement transparentes n'ont pas été écrites\n"},
        {"xyz", {"--pyramide", "xyz"}, false, {"0/0/0.png", "1/0/0.png", "1/0/1.png"},
         "2 cases entièrement transparentes n'ont pas été écrites\n"},
        {"google jpeg",
         {"--pyramide", "google", "--format", "jpeg"},
         false,
         {"image/0/0/0.jpg", "image/1/0/0.jpg", "image/1/1/0.jpg"},
         "2 cases toutes de la couleur du fond n'ont pas été écrites\n"},
        {"iiif, white in jpeg",
         {"--pyramide", "iiif", "--format", "jpeg"},
         true,
         {"image/info.json"},
         "5 cases toutes de la couleur du fond n'ont pas été écrites\n"},
        {"zoomify",
         {"--pyramide", "zoomify"},
         false,
         {"image/ImageProperties.xml", "image/TileGroup0/0-0-0.png", "image/TileGroup0/1-0-0.png",
          "image/TileGroup0/1-0-1.png"},
         "2 cases entièrement transparentes n'ont pas été écrites\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TempDir folder;
        TestSupport::WriteFileBytes(folder / "image.png", row.White ? picture(255, 255) : picture(255, 0));
        std::vector<std::string> arguments = row.Arguments;
        arguments.insert(arguments.end(), {"--sans-vides", "--taille", "16", "--dossier", "sortie", "image.png"});
        const TRun run = RunCli(folder.Path(), arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "Terminé !\n");
        EXPECT_EQ(run.Err, "carrelix-cli : image.png : " + row.Said);
        EXPECT_EQ(FilesBelow(folder / "sortie"), row.Files);
    }
}

// Symbolic links planted in the output folder, leading out of it: one at the name of a file the
// pyramid writes (the descriptor, the viewer page) is replaced by that file, as a tile's name
// is; one at a folder the pyramid makes (its tiles' folder, a level's, Leaflet's copy) is
// refused before anything is written. What the links lead to stays as it was, byte for byte.
TEST(CarrelixCliPyramid, NeverWritesThroughALinkPlantedInItsFolder)
{
    const bool leaflet = fs::exists("/usr/share/javascript/leaflet/leaflet.js") &&
                         fs::exists("/usr/share/javascript/leaflet/leaflet.css");
    const std::string link = "un lien symbolique porte ce nom (la découpe n'écrit pas au travers d'un lien : supprimez-le)";
    const struct {
        const char* Kind;
        std::vector<std::string> Links;   // made in sortie/, each leading to ../ailleurs (a folder) or ../dehors.txt
        std::string Refused;              // the folder refused; empty: the cut succeeds
        bool Viewer = false;
    } cases[] = {
        {"dzi", {"image.dzi"}, ""},
        {"dzi", {"image_files"}, "sortie/image_files"},
        {"dzi", {"image_files/3"}, "sortie/image_files/3"},
        {"xyz", {"0"}, "sortie/0"},
        {"xyz", {"1/1"}, "sortie/1/1"},
        {"xyz", {"index.html"}, "", true},
        {"xyz", {"leaflet"}, "sortie/leaflet", true},
        // A folder only a IIIF alias name goes through, an alias file, a descriptor.
        {"iiif", {"image/0,0,32,32"}, "sortie/image/0,0,32,32"},
        {"iiif", {"image/0,0,32,32/16,16/0/default.png"}, ""},
        {"iiif2", {"image/info.json"}, ""},
        {"zoomify", {"image/TileGroup0"}, "sortie/image/TileGroup0"},
        {"google", {"image/1/0"}, "sortie/image/1/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " " + c.Links.front());
        if (c.Viewer && !leaflet)
            continue;
        TempDir folder;
        fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32 RGB
        fs::create_directories(folder / "ailleurs");
        TestSupport::WriteFileBytes(folder / "ailleurs" / "garde.txt", {'g'});
        TestSupport::WriteFileBytes(folder / "dehors.txt", {'d', 'e', 'h', 'o', 'r', 's'});
        for (const std::string& name : c.Links) {
            const fs::path at = folder / "sortie" / name;
            fs::create_directories(at.parent_path());
            const bool toFolder = !name.ends_with(".dzi") && !name.ends_with(".html");
            fs::path target = fs::relative(folder / (toFolder ? "ailleurs" : "dehors.txt"), at.parent_path());
            fs::create_symlink(target, at);
        }
        std::vector<std::string> arguments = {"--pyramide", c.Kind, "--taille", "16", "--dossier", "sortie", "image.png"};
        if (c.Viewer)
            arguments.insert(arguments.begin(), "--visionneuse");
        const CliTests::TTree before = CliTests::TreeOf(folder.Path());
        const TRun run = RunCli(folder.Path(), arguments);
        EXPECT_EQ(CliTests::Without(CliTests::TreeOf(folder.Path()), "sortie"), CliTests::Without(before, "sortie"));
        if (!c.Refused.empty()) {
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Err, "carrelix-cli : image.png : " + TileCutter::Messages::FolderFailed(c.Refused, link) + "\n");
            EXPECT_EQ(CliTests::TreeOf(folder.Path()), before);
            continue;
        }
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        for (const std::string& name : c.Links)
            EXPECT_FALSE(fs::is_symlink(folder / "sortie" / name)) << name;
    }
}

// A pyramid written over a larger one of the same name: the levels and tiles of the old one
// that the new one does not have stay (they are the user's), and are told, for both kinds.
TEST(CarrelixCliPyramid, SpeaksOfTheTilesOfALargerPyramidLeftInItsFolder)
{
    std::vector<std::uint8_t> small;
    for (int n = 0; n < 8 * 8; ++n)
        small.insert(small.end(), {std::uint8_t(n * 3), 40, 90});
    const std::string tail = " : découpez dans un dossier vide pour ne pas les mêler aux nouvelles cases\n";
    const struct {
        const char* Kind;
        std::string Err;
    } cases[] = {
        // Deep Zoom: 32 x 32 in tiles of 16 has levels 0 to 5; 8 x 8 levels 0 to 3.
        {"dzi", "carrelix-cli : image.png : attention : le dossier « sortie » garde 5 fichiers d'une découpe "
                "précédente nommés comme les cases de celle-ci, qui ne les a pas remplacés (image_files/4/0_0.png … "
                "image_files/5/1_1.png)" + tail},
        // x/y/z: 32 x 32 has levels 0 and 1; 8 x 8 level 0 alone.
        {"xyz", "carrelix-cli : image.png : attention : le dossier « sortie » garde 4 fichiers d'une découpe "
                "précédente nommés comme les cases de celle-ci, qui ne les a pas remplacés (1/0/0.png … 1/1/1.png)" +
                    tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        TempDir folder;
        fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32 RGB
        ASSERT_EQ(RunCli(folder.Path(), {"--pyramide", c.Kind, "--taille", "16", "--dossier", "sortie", "image.png"}).ExitCode, 0);
        const CliTests::TTree larger = CliTests::TreeOf(folder / "sortie");
        TestSupport::WriteFileBytes(folder / "image.png", TileTests::MakePng(8, 8, 8, 2, small));
        const TRun run = RunCli(folder.Path(), {"--pyramide", c.Kind, "--taille", "16", "--dossier", "sortie", "image.png"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, c.Err);
        const CliTests::TTree after = CliTests::TreeOf(folder / "sortie");
        for (const auto& [name, bytes] : larger)
            if (name.starts_with("image_files/4") || name.starts_with("image_files/5") || name.starts_with("1")) {
                EXPECT_EQ(after.at(name), bytes) << name;
            }
    }
}

// An x/y/z tile side far past the picture (each tile is whole, padded): refused with the largest
// side that makes sense, before anything is written or a tile's memory taken; that side works.
TEST(CarrelixCliPyramid, RefusesXyzTilesFarLargerThanThePicture)
{
    TempDir folder;
    TestSupport::WriteFileBytes(folder / "image.png",
                                TileTests::MakePng(300, 200, 8, 2, std::vector<std::uint8_t>(300 * 200 * 3, 90)));
    const TRun refused = RunCli(folder.Path(), {"--pyramide", "xyz", "--taille", "65535", "--dossier", "sortie", "image.png"});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err, "carrelix-cli : image.png : Erreur ! Des cases de 65535 pixels de côté sont bien plus grandes "
                           "que l'image (300 × 200 pixels) : chaque case d'une pyramide xyz est entière, complétée de "
                           "pixels transparents ; choisissez --taille 512 au plus.\n");
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"image.png"});
    const TRun largest = RunCli(folder.Path(), {"--pyramide", "xyz", "--taille", "512", "--dossier", "sortie", "image.png"});
    EXPECT_EQ(largest.ExitCode, 0) << largest.Err;
    EXPECT_EQ(FilesBelow(folder / "sortie"), std::set<std::string>{"0/0/0.png"});
}

// --visionneuse: the page and Leaflet beside the tiles where libjs-leaflet is installed; where
// it is not, the French reason and nothing written.
TEST(CarrelixCliPyramid, WritesTheViewerPageWithLeafletOrSaysWhyNot)
{
    TempDir folder;
    fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");
    const TRun run = RunCli(folder.Path(), {"--pyramide", "xyz", "--visionneuse", "--dossier", "sortie", "image.png"});
    const fs::path leaflet = "/usr/share/javascript/leaflet";
    if (fs::exists(leaflet / "leaflet.js") && fs::exists(leaflet / "leaflet.css")) {
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const auto files = FilesBelow(folder / "sortie");
        for (const char* name : {"index.html", "leaflet/leaflet.js", "leaflet/leaflet.css", "0/0/0.png"})
            EXPECT_TRUE(files.contains(name)) << name;
        EXPECT_NE(CliTests::ReadText(folder / "sortie" / "index.html").find("leaflet/leaflet.js"), std::string::npos);
    } else {
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, "carrelix-cli : image.png : " + TileCutter::Messages::NoLeaflet(leaflet) + "\n");
        EXPECT_FALSE(fs::exists(folder / "sortie"));
    }
}

// --visionneuse with Deep Zoom: the OpenSeadragon page, and beside it the copy of OpenSeadragon
// Carrelix ships (script, licence, button images) exactly as shipped.
TEST(CarrelixCliPyramid, WritesTheDeepZoomViewerPageWithTheShippedOpenSeadragon)
{
    TempDir folder;
    fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");
    const TRun run = RunCli(folder.Path(), {"--pyramide", "dzi", "--visionneuse", "--dossier", "sortie", "image.png"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The shipped copy as the build unpacks it (third_party/openseadragon keeps the script packed).
    const fs::path shipped = fs::path(CARRELIX_CLI).parent_path() / "carrelix-data" / "openseadragon";
    const auto files = FilesBelow(folder / "sortie");
    for (const char* name : {"index.html", "image.dzi", "image_files/0/0_0.png", "openseadragon/openseadragon.min.js",
                             "openseadragon/LICENSE.txt", "openseadragon/images/home_rest.png"})
        EXPECT_TRUE(files.contains(name)) << name;
    for (const char* name : {"openseadragon.min.js", "LICENSE.txt", "images/zoomin_rest.png"})
        EXPECT_EQ(TestSupport::ReadFileBytes(folder / "sortie" / "openseadragon" / name),
                  TestSupport::ReadFileBytes(shipped / name))
            << name;
    const std::string page = CliTests::ReadText(folder / "sortie" / "index.html");
    for (const char* part : {"openseadragon/openseadragon.min.js", "Url: \"image_files/\"", "TileSize: '254'"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
}

// Without --niveau and --filtres a pyramid is written at level 6, each row with the filter of
// the four that suits it: the same files as when both are given, not those of level 7, and
// rows of a photograph under more than one filter.
TEST(CarrelixCliPyramid, WritesAtItsOwnDefaultLevelAndFilters)
{
    TempDir folder;
    fs::copy_file(TestSupport::FixturePath("photos", "kodim23.png"), folder / "photo.png");   // 768 x 512
    const auto run = [&](const std::string& out, std::vector<std::string> options) {
        options.insert(options.end(), {"--pyramide", "dzi", "--taches", "2", "--dossier", out, "photo.png"});
        const TRun done = RunCli(folder.Path(), options);
        EXPECT_EQ(done.ExitCode, 0) << done.Err;
    };
    run("defaut", {});
    run("six", {"--niveau", "6", "--filtres", "sub,up,moyenne,paeth"});
    run("sept", {"--niveau=7", "--filtres=paeth,moyenne,up,sub"});
    const auto files = FilesBelow(folder / "defaut");
    // The .dzi; level 10 (768 x 512) in 4 x 3 tiles, level 9 in 2 x 2, levels 0 .. 8 in one each.
    ASSERT_EQ(files.size(), 1u + 12u + 4u + 9u);
    EXPECT_EQ(FilesBelow(folder / "six"), files);
    int differFromSeven = 0;
    for (const std::string& name : files) {
        const auto bytes = TestSupport::ReadFileBytes(folder / "defaut" / name);
        EXPECT_EQ(bytes, TestSupport::ReadFileBytes(folder / "six" / name)) << name;
        differFromSeven += bytes != TestSupport::ReadFileBytes(folder / "sept" / name);
    }
    EXPECT_GT(differFromSeven, 0);
    EXPECT_EQ(OneFilterOfAll(folder / "defaut"), -1);
}

// A tile of a pyramid that cannot be written (a folder stands at its name) is named by its path
// in the pyramid, and the tiles written before it, which stay, by their number.
TEST(CarrelixCliPyramid, NamesTheTileItCouldNotWriteByItsPath)
{
    TempDir folder;
    fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32
    fs::create_directories(folder / "sortie/image_files/5/1_0.png/dedans");
    const TRun run =
        RunCli(folder.Path(), {"--pyramide", "dzi", "--taille", "16", "--taches", "1", "--dossier", "sortie", "image.png"});
    EXPECT_EQ(run.ExitCode, 1);
    std::set<std::string> written = FilesBelow(folder / "sortie");
    written.erase("image_files/5/1_0.png/dedans");
    EXPECT_FALSE(written.contains("image.dzi"));
    const std::string head = "carrelix-cli : image.png : Impossible d'écrire la case image_files/5/1_0.png de la "
                             "pyramide (sortie/image_files/5/1_0.png) : C'est un dossier, pas un fichier.";
    const std::string kept =
        written.size() == 1 ? " Une case de la pyramide est écrite ; les autres ne le sont pas."
                            : " " + std::to_string(written.size()) + " cases de la pyramide sont écrites ; les autres ne le sont pas.";
    EXPECT_EQ(run.Err, head + (written.empty() ? std::string() : kept) + "\n");
}

// A IIIF tile is published under several names, its own first. When one of them cannot be
// written (a folder stands at it), no name of that tile stays: the tiles before it stay whole,
// with every name, and are the ones the message counts; none of the failed tile's other names
// is left for a client to find.
TEST(CarrelixCliPyramid, LeavesNoNameOfAIiifTileItCouldNotPublish)
{
    const struct {
        std::string Planted;             // the name a folder stands at
        std::vector<std::string> Size;   // --taille, --profondeur
        std::set<std::string> Kept;      // every file left, but the folder planted
        std::string KeptText;            // what the message says of them
    } cases[] = {
        // 32 x 32 in tiles of 16: the picture's four tiles first, then level 0 in one tile,
        // named full/16,16 and 0,0,32,32/16,16.
        {"image/full/16,16/0/default.png",
         {"--taille", "16"},
         {"image/0,0,16,16/16,16/0/default.png", "image/16,0,16,16/16,16/0/default.png",
          "image/0,16,16,16/16,16/0/default.png", "image/16,16,16,16/16,16/0/default.png"},
         " 4 cases de la pyramide sont écrites ; les autres ne le sont pas."},
        {"image/0,0,32,32/16,16/0/default.png",
         {"--taille", "16"},
         {"image/0,0,16,16/16,16/0/default.png", "image/16,0,16,16/16,16/0/default.png",
          "image/0,16,16,16/16,16/0/default.png", "image/16,16,16,16/16,16/0/default.png"},
         " 4 cases de la pyramide sont écrites ; les autres ne le sont pas."},
        // In tiles of 64: the picture in one tile, first, under three names, then its levels
        // down to 1 x 1 pixel.
        {"image/full/32,32/0/default.png", {"--taille", "64", "--profondeur", "pixel"}, {}, ""},
        {"image/0,0,32,32/32,32/0/default.png", {"--taille", "64", "--profondeur", "pixel"}, {}, ""},
        {"image/full/max/0/default.png", {"--taille", "64", "--profondeur", "pixel"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Planted);
        TempDir folder;
        fs::copy_file(TileTests::SuiteFile("basn2c08.png"), folder / "image.png");   // 32 x 32
        fs::create_directories(folder / "sortie" / c.Planted / "dedans");
        std::vector<std::string> arguments = {"--pyramide", "iiif", "--taches", "1", "--dossier", "sortie", "image.png"};
        arguments.insert(arguments.begin() + 2, c.Size.begin(), c.Size.end());
        const TRun run = RunCli(folder.Path(), arguments);
        EXPECT_EQ(run.ExitCode, 1);
        std::set<std::string> written = FilesBelow(folder / "sortie");
        written.erase(c.Planted + "/dedans");
        EXPECT_EQ(written, c.Kept);
        EXPECT_EQ(run.Err, "carrelix-cli : image.png : Impossible d'écrire la case " + c.Planted +
                               " de la pyramide (sortie/" + c.Planted + ") : C'est un dossier, pas un fichier." +
                               c.KeptText + "\n");
    }
}
