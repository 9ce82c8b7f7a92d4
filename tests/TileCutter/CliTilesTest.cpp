// carrelix-cli's options for tiles of every use, as a user runs them: the way back from a
// folder cut with its list.
#include "TileCutter/TileLayout.h"

#include "CliRun.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

using CliTests::RunCli;
using CliTests::TRun;
using TestSupport::TempDir;
using TileTests::TRawImage;

namespace {

const std::string SeeHelp = "Essayez « carrelix-cli --help » pour plus d'informations.\n";

// basn2c08.png (32 x 32 RGB) cut into 16 x 16 tiles with overlap 2 and its list, in folder/tiles.
void CutSample(const std::filesystem::path& folder)
{
    Imaging::TPngImage image;
    image.LoadFromFile(TestSupport::FixturePath("pngsuite", "basn2c08.png"));
    TileTests::CutWithList(image, TileCutter::TTileLayout::For(32, 32, TileCutter::TGridRequest::Sized(16, 16, false, 2)),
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        TempDir folder;
        const TRun run = RunCli(folder.Path(), c.Arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "carrelix-cli : " + c.Reason + "\n" + SeeHelp);
        EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
    }
}
