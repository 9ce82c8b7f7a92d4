// carrelix-cli stopped by a signal in the middle of a cut of a big generated picture: it ends by
// that signal (the shell then reports 130, 143 or 129), says so in French, and leaves neither
// hidden tile files nor the folder it created. A later cut removes the hidden files that
// processes no longer running left behind.
#include "Platform/FileReplace.h"

#include "CliRun.h"
#include "Support/TallPicture.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::TempDir;

namespace {

// Wide enough that a cut lasts seconds, small enough as a file (rows filtered Up).
constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 12000;

std::string ReadText(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return {};
    const auto bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

using CliTests::StartCli;

// Whether the process has a file open in folder or a hidden file of its own is there: the cut
// is writing tiles.
bool WritingTilesInto(pid_t process, const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (Platform::IsHiddenFileName(entry.path().filename().string()))
            return true;
    const std::string prefix = folder.string() + "/";
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(prefix))
            return true;
    }
    return false;
}

// Whether the process has a file in folder open for writing (its descriptor's flags say so),
// besides its standard output and error: a file without a name yet counts.
bool WritesInto(pid_t process, const std::filesystem::path& folder)
{
    std::error_code error;
    const std::string prefix = folder.string() + "/";
    const std::string proc = "/proc/" + std::to_string(process);
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with(prefix) || entry.path().filename() == "1" || entry.path().filename() == "2")
            continue;
        std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
        std::string field, flags;
        while (info >> field >> flags)
            if (field == "flags:" && (std::stoul(flags, nullptr, 8) & O_ACCMODE) != O_RDONLY)
                return true;
    }
    return false;
}

// Waits up to a minute for the process to write tiles into folder; false if it ended first.
bool WaitUntilWritingTiles(pid_t process, const std::filesystem::path& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(process, nullptr, WNOHANG) != 0)
            return false;
        if (WritingTilesInto(process, folder))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int WaitFor(pid_t process)
{
    int status = 0;
    ::waitpid(process, &status, 0);
    return status;
}

std::vector<std::string> HiddenFilesUnder(const std::filesystem::path& root)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename().string().starts_with(".") && entry.path().filename() != ".")
            found.push_back(entry.path().string());
    return found;
}

class CliInterruption : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fPictureFolder = std::make_unique<TempDir>();
        ASSERT_TRUE(TallPicture::Write((fPictureFolder->Path() / "grande.png").string(), PictureWidth, PictureHeight));
    }
    static void TearDownTestSuite() { fPictureFolder.reset(); }
    static std::filesystem::path Picture() { return fPictureFolder->Path() / "grande.png"; }
    // The picture cut into tiles of 3000 with their list, into tiles, for the way back.
    static void CutIntoListedTiles(const std::filesystem::path& folder, const std::filesystem::path& tiles)
    {
        const pid_t cut = StartCli(folder, {"--taille", "3000", "--liste", "--dossier", tiles.string(), Picture().string()});
        const int status = WaitFor(cut);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(folder / "cli.err");
    }

    static std::unique_ptr<TempDir> fPictureFolder;
};

std::unique_ptr<TempDir> CliInterruption::fPictureFolder;

} // namespace

// SIGINT, SIGTERM and SIGHUP during the cut, into a folder the cut creates (two levels) and
// into one that exists: the process ends by the signal, after saying so, and leaves nothing.
TEST_F(CliInterruption, ASignalStopsTheCutAndLeavesNothingBehind)
{
    const struct {
        int Signal;
        bool FolderExists;
    } cases[] = {{SIGINT, false}, {SIGTERM, true}, {SIGHUP, false}, {SIGINT, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(strsignal(test.Signal)) + (test.FolderExists ? ", existing folder" : ""));
        TempDir folder;
        const auto out = test.FolderExists ? folder / "sortie" : folder / "sortie" / "cases";
        if (test.FolderExists)
            std::filesystem::create_directory(out);
        const pid_t cli = StartCli(folder.Path(), {"--colonnes", "20", "--lignes", "40", "--taches", "2",
                                                   "--dossier", out.string(), Picture().string()});
        ASSERT_TRUE(WaitUntilWritingTiles(cli, out)) << ReadText(folder / "cli.err");
        ::kill(cli, test.Signal);
        const int status = WaitFor(cli);

        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << ReadText(folder / "cli.err");
        EXPECT_EQ(WTERMSIG(status), test.Signal);   // the shell says 128 + the signal's number
        EXPECT_EQ(ReadText(folder / "cli.err"), "carrelix-cli : " + Picture().string() + " : Découpe interrompue.\n");
        EXPECT_EQ(HiddenFilesUnder(folder.Path()), std::vector<std::string>{});
        if (test.FolderExists) {
            EXPECT_TRUE(std::filesystem::is_directory(out));
        } else {
            EXPECT_EQ(TileTests::FolderEntries(folder.Path()), (std::vector<std::string>{"cli.err", "cli.out"}));
        }
    }
}

// A pyramid stopped by a signal removes every folder it made, its levels' as well as the output
// folder's (when the cut created it); an output folder that existed stays, empty. IIIF 2 also
// writes some tiles under several names, each a hidden file until published.
TEST_F(CliInterruption, ASignalStopsAPyramidAndLeavesNoFolder)
{
    for (const auto& [exists, kind] : {std::pair{false, "dzi"}, std::pair{true, "xyz"}, std::pair{false, "iiif2"}}) {
        SCOPED_TRACE(std::string(kind) + (exists ? ", existing folder" : ", folder made by the cut"));
        TempDir folder;
        const auto out = folder / "sortie";
        if (exists)
            std::filesystem::create_directory(out);
        const pid_t cli = StartCli(folder.Path(), {"--pyramide", kind, "--taches", "2", "--dossier",
                                                   out.string(), Picture().string()});
        ASSERT_TRUE(WaitUntilWritingTiles(cli, out)) << ReadText(folder / "cli.err");
        ::kill(cli, SIGTERM);
        const int status = WaitFor(cli);

        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << ReadText(folder / "cli.err");
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(ReadText(folder / "cli.err"), "carrelix-cli : " + Picture().string() + " : Découpe interrompue.\n");
        if (exists) {
            EXPECT_EQ(TileTests::FolderEntries(out), std::vector<std::string>{});
        } else {
            EXPECT_EQ(TileTests::FolderEntries(folder.Path()), (std::vector<std::string>{"cli.err", "cli.out"}));
        }
    }
}

// The way back stopped by a signal while it writes its picture: the old picture, which has
// another name (a hard link), is as it was under both names, and nothing else is left.
TEST_F(CliInterruption, ASignalStopsTheWayBackAndLeavesTheOldPictureWhole)
{
    TempDir folder;
    const auto tiles = folder / "cases";
    ASSERT_NO_FATAL_FAILURE(CutIntoListedTiles(folder.Path(), tiles));
    TestSupport::WriteFileBytes(folder / "ancienne.png", {'a', 'n', 'c', 'i', 'e', 'n', 'n', 'e'});
    std::filesystem::create_hard_link(folder / "ancienne.png", folder / "autre-nom.png");

    const pid_t cli = StartCli(folder.Path(), {"--assembler", tiles.string(), "--sortie", "ancienne.png"});
    // Until the picture is being written: a file of the process open for writing in the folder
    // (with no name yet, or the old picture's were it written into), or a hidden one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline && ::waitpid(cli, nullptr, WNOHANG) == 0) {
        writing = WritesInto(cli, folder.Path());
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path(), error))
            writing = writing || Platform::IsHiddenFileName(entry.path().filename().string());
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writing) << ReadText(folder / "cli.err");
    // Well into the picture: its first rows written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(cli, SIGINT);
    const int status = WaitFor(cli);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << ReadText(folder / "cli.err");
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(ReadText(folder / "cli.err"), "carrelix-cli : " + tiles.string() +
                                                " : Assemblage interrompu : l'image de sortie n'a pas été écrite.\n");
    EXPECT_EQ(ReadText(folder / "ancienne.png"), "ancienne");
    EXPECT_EQ(ReadText(folder / "autre-nom.png"), "ancienne");
    EXPECT_EQ(HiddenFilesUnder(folder.Path()), std::vector<std::string>{});
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()),
              (std::vector<std::string>{"ancienne.png", "autre-nom.png", "cases", "cli.err", "cli.out"}));
}

// An old picture that may be written, in a folder where no file can be made (run as a user
// the folder's mode stops), replaced by a picture that takes seconds to assemble: refused
// before any tile is read, so no signal finds it half written. Were it written in place, it
// would be signalled while it is, and would be left neither old nor new.
TEST_F(CliInterruption, TheWayBackIntoAFolderClosedToNewFilesNeverWritesTheOldPicture)
{
    TempDir folder;
    const auto tiles = folder / "cases";
    ASSERT_NO_FATAL_FAILURE(CutIntoListedTiles(folder.Path(), tiles));
    const auto closed = folder / "fermé";
    CliTests::MakeClosedFolderWithFile(closed, "ancienne.png", "ancienne");
    CliTests::OpenToEveryone(folder.Path());
    const CliTests::TTree before = CliTests::TreeOf(closed);

    const pid_t cli = StartCli(folder.Path(), {"--assembler", tiles.string(), "--sortie", "fermé/ancienne.png"}, 0, true);
    // Until it ends, or writes into the folder: then, well into the picture, the signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    const auto running = [cli] {
        siginfo_t info {};
        return ::waitid(P_PID, id_t(cli), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (!writing && std::chrono::steady_clock::now() < deadline && running()) {
        writing = WritesInto(cli, closed);
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (writing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(cli, SIGINT);
    }
    const int status = WaitFor(cli);

    EXPECT_FALSE(writing);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadText(folder / "cli.err"),
              "carrelix-cli : " + tiles.string() + " : Impossible de créer le fichier \"fermé/ancienne.png\". Accès refusé.\n"
              "carrelix-cli : " + tiles.string() + " : L'image fermé/ancienne.png n'est remplacée que par un nouveau "
              "fichier complet, et le dossier fermé n'en accepte pas : elle reste telle quelle. Choisissez une sortie "
              "dans un dossier où vous pouvez écrire.\n");
    EXPECT_EQ(CliTests::TreeOf(closed), before);
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), (std::vector<std::string>{"cases", "cli.err", "cli.out", "fermé"}));
}

// Several pictures: a signal during the second stops the run; the first picture's tiles, all
// published, stay in its folder; nothing of the second is left.
TEST_F(CliInterruption, ASignalDuringTheSecondPictureKeepsTheFirstsTiles)
{
    TempDir folder;
    std::filesystem::copy_file(TestSupport::FixturePath("pngsuite", "basn2c08.png"), folder / "petite.png");
    const auto out = folder / "sortie";
    const pid_t cli = StartCli(folder.Path(), {"--taille", "300", "--bords", "--liste", "--taches", "2", "--dossier",
                                               out.string(), (folder / "petite.png").string(), Picture().string()});
    ASSERT_TRUE(WaitUntilWritingTiles(cli, out / "grande")) << ReadText(folder / "cli.err");
    ::kill(cli, SIGINT);
    const int status = WaitFor(cli);

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << ReadText(folder / "cli.err");
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(ReadText(folder / "cli.err"), "carrelix-cli : " + Picture().string() + " : Découpe interrompue.\n");
    EXPECT_EQ(HiddenFilesUnder(folder.Path()), std::vector<std::string>{});
    EXPECT_EQ(TileTests::FolderEntries(out), std::vector<std::string>{"petite"});
    EXPECT_EQ(TileTests::FolderEntries(out / "petite"), (std::vector<std::string>{"1.png", "tuiles.csv"}));
}

// Started with SIGHUP ignored (nohup), the cut goes on through a hang-up; SIGTERM still stops it.
TEST_F(CliInterruption, ASignalIgnoredAtStartStaysIgnored)
{
    TempDir folder;
    const auto out = folder / "sortie";
    const pid_t cli = StartCli(folder.Path(), {"--colonnes", "20", "--lignes", "40", "--taches", "2", "--dossier",
                                               out.string(), Picture().string()},
                               SIGHUP);
    ASSERT_TRUE(WaitUntilWritingTiles(cli, out));
    ::kill(cli, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::waitpid(cli, nullptr, WNOHANG), 0);   // still cutting
    ::kill(cli, SIGTERM);
    const int status = WaitFor(cli);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(HiddenFilesUnder(folder.Path()), std::vector<std::string>{});
}

// Hidden files that a killed cut left (this version's and an older one's) go at the next cut
// into that folder; those of a process still running stay.
TEST_F(CliInterruption, ACutRemovesWhatEndedCutsLeftBehind)
{
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    WaitFor(ended);
    TempDir folder;
    const auto out = folder / "sortie";
    std::filesystem::create_directory(out);
    const std::string gone = std::to_string(ended);
    for (const std::string& name : std::vector<std::string>{".carrelix-" + gone + "-4.tmp", ".12.png." + gone + "-0.tmp",
                                                            ".carrelix-1-0.tmp"})
        TestSupport::WriteFileBytes(out / name, {1});

    const pid_t cli = StartCli(folder.Path(), {"--colonnes", "2", "--lignes", "1", "--dossier", out.string(),
                                               TileTests::SuiteFile("basn2c08.png").string()});
    const int status = WaitFor(cli);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(folder / "cli.err");
    EXPECT_EQ(TileTests::FolderEntries(out), (std::vector<std::string>{".carrelix-1-0.tmp", "1.png", "2.png"}));
}
