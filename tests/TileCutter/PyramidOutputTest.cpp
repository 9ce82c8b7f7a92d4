// The viewer pages (Leaflet for x/y/z, OpenSeadragon for Deep Zoom) and the copies of the viewers
// beside them (the pages themselves are opened by a real browser in the viewer tests).
#include "TileCutter/Layouts/PyramidOutput.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TileCutter;
using TestSupport::TempDir;

namespace {

std::string ReadText(const std::filesystem::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::filesystem::path& file, const std::string& text)
{
    TestSupport::WriteFileBytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

TEST(ViewerPage, ReadsLeafletAndTheTilesBesideItAndKnowsThePicture)
{
    // 8007 x 6005 in tiles of 256: levels 0 .. 5.
    const std::string page = ViewerPage(TPyramidLayout(LayoutNamed("xyz"), 8007, 6005, 256, 0), "vue <&> \"x\"", "png");
    for (const char* part : {"<script src=\"leaflet/leaflet.js\"></script>",
                             "<link rel=\"stylesheet\" href=\"leaflet/leaflet.css\">", "L.CRS.Simple",
                             "\"{z}/{x}/{y}.png\"", "minNativeZoom: premier", "largeur = 8007, hauteur = 6005, niveaux = 5, taille = 256",
                             "<title>vue &lt;&amp;&gt; &quot;x&quot;</title>"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // Nothing from the network: no address with a protocol, nor a protocol-relative one.
    EXPECT_EQ(page.find("http"), std::string::npos);
    EXPECT_EQ(page.find("//"), std::string::npos);
}

TEST(ViewerPage, CopiesLeafletWithItsImages)
{
    TempDir folder;
    const auto leaflet = folder / "system";
    std::filesystem::create_directories(leaflet / "images");
    WriteText(leaflet / "leaflet.js", "js");
    WriteText(leaflet / "leaflet.css", "css");
    WriteText(leaflet / "images" / "marker-icon.png", "png");
    WriteText(leaflet / "leaflet.min.js.gz", "not needed");

    const auto to = folder / "out" / "leaflet";
    CopyLeaflet(folder / "out", leaflet);
    EXPECT_EQ(ReadText(to / "leaflet.js"), "js");
    EXPECT_EQ(ReadText(to / "leaflet.css"), "css");
    EXPECT_EQ(ReadText(to / "images" / "marker-icon.png"), "png");
    EXPECT_FALSE(std::filesystem::exists(to / "leaflet.min.js.gz"));
    // Again over the first copy.
    CopyLeaflet(folder / "out", leaflet);
    EXPECT_EQ(ReadText(to / "leaflet.js"), "js");
}

TEST(ViewerPage, SaysInFrenchThatLeafletIsMissing)
{
    TempDir folder;
    const auto missing = folder / "nowhere";
    TestSupport::ExpectThrowWithMessage<EViewerError>([&] { CheckLeaflet(missing); }, Messages::NoLeaflet(missing));
    TestSupport::ExpectThrowWithMessage<EViewerError>([&] { CopyLeaflet(folder / "out", missing); },
                                                      Messages::NoLeaflet(missing));
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    EXPECT_EQ(Messages::NoLeaflet("/usr/share/javascript/leaflet"),
              "Erreur ! La visionneuse a besoin de Leaflet, absent de ce système (/usr/share/javascript/leaflet) : "
              "installez le paquet libjs-leaflet, ou faites la pyramide sans --visionneuse.");
}

TEST(ViewerPage, OpenSeadragonPageReadsTheCopyBesideItAndHoldsTheDescriptor)
{
    const TPyramidLayout layout(LayoutNamed("dzi"), 8007, 6005, 254, 1);
    const std::string page =
        OpenSeadragonPage({DziTileSource(layout, "vue </script> #1", "png"), 8007, 6005, layout.FullLevel()}, "vue <&>");
    for (const char* part : {"<script src=\"openseadragon/openseadragon.min.js\"></script>",
                             "prefixUrl: 'openseadragon/images/'", "drawer: 'canvas'",
                             "largeur = 8007, hauteur = 6005, niveaux = 13",
                             "Url: \"vue%20%3C%2Fscript%3E%20%231_files/\"", "Format: \"png\", Overlap: '1', TileSize: '254'",
                             "Size: { Width: '8007', Height: '6005' }", "<title>vue &lt;&amp;&gt;</title>"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("</script> #1"), std::string::npos);
    // Only the Deep Zoom namespace names an address with a protocol; nothing protocol-relative.
    EXPECT_EQ(page.find("http"), page.find("http://schemas.microsoft.com/deepzoom/2008"));
    EXPECT_EQ(page.find("http", page.find("http") + 1), std::string::npos);
    EXPECT_EQ(page.find("'//"), std::string::npos);
}

TEST(ViewerPage, NamesBecomeSafeAddressesAndScriptStrings)
{
    const struct {
        std::string Text, Segment, Script;
    } cases[] = {
        {"plan", "plan", "\"plan\""},
        {"a b#c?d%e", "a%20b%23c%3Fd%25e", "\"a b#c?d%e\""},
        {"été", "%C3%A9t%C3%A9", "\"été\""},
        {"x\"y\\z", "x%22y%5Cz", "\"x\\\"y\\\\z\""},
        {"</script><!--", "%3C%2Fscript%3E%3C%21--", "\"\\u003c/script\\u003e\\u003c!--\""},
        {"l1\nl2\u2028", "l1%0Al2%E2%80%A8", "\"l1\\u000al2\\u2028\""},
        {"../haut", "..%2Fhaut", "\"../haut\""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(AddressSegment(row.Text), row.Segment) << row.Text;
        EXPECT_EQ(JavaScriptString(row.Text), row.Script) << row.Text;
    }
}

TEST(ViewerPage, CopiesOpenSeadragonWithItsLicenceAndImagesOrSaysWhyNot)
{
    TempDir folder;
    const auto shipped = folder / "shipped";
    std::filesystem::create_directories(shipped / "images");
    WriteText(shipped / "openseadragon.min.js", "js");
    WriteText(shipped / "LICENSE.txt", "bsd");
    WriteText(shipped / "images" / "home_rest.png", "png");
    WriteText(shipped / "README.md", "not needed");
    const auto to = folder / "out" / "openseadragon";
    CopyOpenSeadragon(folder / "out", shipped);
    CopyOpenSeadragon(folder / "out", shipped);
    EXPECT_EQ(ReadText(to / "openseadragon.min.js"), "js");
    EXPECT_EQ(ReadText(to / "LICENSE.txt"), "bsd");
    EXPECT_EQ(ReadText(to / "images" / "home_rest.png"), "png");
    EXPECT_FALSE(std::filesystem::exists(to / "README.md"));

    const auto missing = folder / "nowhere";
    TestSupport::ExpectThrowWithMessage<EViewerError>([&] { CopyOpenSeadragon(folder / "out2", missing); },
                                                      Messages::NoOpenSeadragon(missing));
    EXPECT_FALSE(std::filesystem::exists(folder / "out2"));
    // The program's own copy, found from where it runs (here the build folder's).
    EXPECT_TRUE(std::filesystem::is_regular_file(OpenSeadragonFolder() / "openseadragon.min.js"));
    EXPECT_TRUE(std::filesystem::is_regular_file(OpenSeadragonFolder() / "LICENSE.txt"));
}
