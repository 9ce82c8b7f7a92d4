// The x/y/z viewer page and the copy of Leaflet beside it (the page itself is opened by a real
// browser in the viewer tests).
#include "TileCutter/Layouts/PyramidOutput.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TileCutter;
using TestSupport::TempDir;

namespace {

// Tests the page that ViewerPage writes for an x/y/z pyramid, and CheckLeaflet and CopyLeaflet,
// which find the local Leaflet files and copy them next to the page. Each test works in its own
// temporary folder through the two text helpers here.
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
                             "'{z}/{x}/{y}.png'", "largeur = 8007, hauteur = 6005, niveaux = 5, taille = 256",
                             "<title>vue &lt;&amp;&gt; &quot;x&quot;</title>"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // Nothing from the network: no address with a protocol, nor a protocol-relative one.
    EXPECT_EQ(page.find("http"), std::string::npos);
    // Searching for "//" also rejects any path or script comment written with a double slash, not
    // only protocol-relative addresses.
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
    // A file outside the js, css and images set, which the copy must leave behind.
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
    // When Leaflet is missing, the error comes before anything is written: the output folder is
    // not even created.
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    // The message quotes the path it was given.
    EXPECT_EQ(Messages::NoLeaflet("/usr/share/javascript/leaflet"),
              "Erreur ! La visionneuse a besoin de Leaflet, absent de ce système (/usr/share/javascript/leaflet) : "
              "installez le paquet libjs-leaflet, ou faites la pyramide sans --visionneuse.");
}
