// Writing a file in place of another, as saving a picture and writing a cut's tiles do: what
// happens to the old file, its links, owner and mode, its folder, on success and on failure.
// Cases that need another user (a folder that cannot be written, a file of someone else) run in
// a child process that drops to "nobody" when the tests run as root, so that root's bypass of
// permissions does not hide them.
#include "Platform/Classes.h"
#include "Platform/FileHandles.h"
#include "Platform/FileReplace.h"
#include "Platform/SysUtils.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <set>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Platform::TFileReplacement;
using Platform::TReplaceRule;
using TestSupport::TempDir;
using TBytes = std::vector<std::uint8_t>;

namespace {

constexpr uid_t Nobody = 65534;

TBytes Bytes(std::string_view text)
{
    return TBytes(text.begin(), text.end());
}

TBytes Read(const std::filesystem::path& path)
{
    return TestSupport::ReadFileBytes(path);
}

// Every name in the folder (hidden ones too), sorted.
std::set<std::string> Entries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct stat Stat(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Writes all the bytes; false (errno saying why) when the system takes fewer.
bool WriteAll(int handle, const TBytes& bytes)
{
    const Platform::TTransfer written = Platform::WriteFully(handle, bytes.data(), bytes.size());
    errno = written.Error;
    return written.Done == bytes.size();
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Opens, writes and publishes; 0 or the first error.
int Replace(const std::filesystem::path& path, TReplaceRule rule, const TBytes& bytes)
{
    TFileReplacement replacement;
    if (const int error = replacement.Open(path, rule); error != 0)
        return error;
    if (!WriteAll(replacement.Handle(), bytes))
        return errno;
    return replacement.Publish();
}

// Runs scenario in a child process and gives its exit code; the scenario returns 0 when all
// went as expected. asPlainUser: without privileges ("nobody" when we are root).
int InChild(const std::function<int()>& scenario, bool asPlainUser = false)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (asPlainUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(100);
        ::_exit(scenario());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

int AsPlainUser(const std::function<int()>& scenario)
{
    return InChild(scenario, true);
}

uid_t PlainUser()
{
    return ::geteuid() == 0 ? Nobody : ::geteuid();
}

bool FolderTakesUnnamedFiles(const std::filesystem::path& folder)
{
    const int handle = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (handle < 0)
        return false;
    ::close(handle);
    return true;
}

const TReplaceRule BothRules[] = {TReplaceRule::rrDocument, TReplaceRule::rrOwnName};

std::string RuleName(TReplaceRule rule)
{
    return rule == TReplaceRule::rrDocument ? "document" : "own name";
}

} // namespace

// The old file stays whole until the new one is complete, nothing new shows in the folder
// while it is written, and a replacement that is not published leaves no trace.
TEST(FileReplace, OldFileStaysWholeUntilTheNewOneIsPublished)
{
    for (const TReplaceRule rule : BothRules) {
        SCOPED_TRACE(RuleName(rule));
        TempDir folder;
        const auto path = folder / "cible.png";
        TestSupport::WriteFileBytes(path, Bytes("ancien"));
        {
            TFileReplacement replacement;
            ASSERT_EQ(replacement.Open(path, rule), 0);
            EXPECT_FALSE(replacement.InPlace());
            ASSERT_TRUE(WriteAll(replacement.Handle(), Bytes("nouveau, plus long")));
            ASSERT_EQ(replacement.Finish(), 0);
            if (FolderTakesUnnamedFiles(folder.Path())) {
                EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"cible.png"});
            }
            EXPECT_EQ(Read(path), Bytes("ancien"));
        }   // not published
        EXPECT_EQ(Read(path), Bytes("ancien"));
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"cible.png"});

        ASSERT_EQ(Replace(path, rule, Bytes("nouveau")), 0);
        EXPECT_EQ(Read(path), Bytes("nouveau"));
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"cible.png"});

        const auto fresh = folder / "neuf.png";
        ASSERT_EQ(Replace(fresh, rule, Bytes("neuf")), 0);
        EXPECT_EQ(Read(fresh), Bytes("neuf"));
        EXPECT_EQ(Stat(fresh).st_mode & 0777, 0666u & ~CurrentUmask());
    }
}

// A full disk (here: the file size limit) while writing a new file: the old one is untouched
// and nothing is left. Written in place, the old bytes are lost, and only then.
TEST(FileReplace, AFailedWriteLosesTheOldBytesOnlyWhenWrittenInPlace)
{
    TempDir folder;
    const auto path = folder / "cible.png";
    const auto other = folder / "autre-nom.png";
    for (const TReplaceRule rule : BothRules) {
        SCOPED_TRACE(RuleName(rule));
        TestSupport::WriteFileBytes(path, Bytes("ancien"));
        std::filesystem::remove(other);
        const int result = InChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit {4, 4};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TFileReplacement replacement;
            if (replacement.Open(path, rule) != 0)
                return 1;
            if (WriteAll(replacement.Handle(), Bytes("trop long")) || errno != EFBIG)
                return 2;
            return 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Read(path), Bytes("ancien"));
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"cible.png"});
    }
    // A document with a second name is written in place: a writer that gives up before its
    // first byte changes nothing; a write that fails has already replaced the old bytes it
    // reached, under both names.
    std::filesystem::create_hard_link(path, other);
    {
        TFileReplacement replacement;
        ASSERT_EQ(replacement.Open(path, TReplaceRule::rrDocument), 0);
        EXPECT_TRUE(replacement.InPlace());
    }
    EXPECT_EQ(Read(path), Bytes("ancien"));
    const int result = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TFileReplacement replacement;
        if (replacement.Open(path, TReplaceRule::rrDocument) != 0 || !replacement.InPlace())
            return 1;
        return WriteAll(replacement.Handle(), Bytes("trop long")) ? 2 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read(path), Bytes("tropen"));   // 4 bytes written over "ancien"
    EXPECT_EQ(Read(other), Bytes("tropen"));
}

// The replaced file's owner, group and mode (setuid and setgid bits included) come back where
// the system permits: root may give any owner.
TEST(FileReplace, KeepsOwnerGroupAndMode)
{
    for (const TReplaceRule rule : BothRules) {
        SCOPED_TRACE(RuleName(rule));
        TempDir folder;
        const auto path = folder / "cible.png";
        TestSupport::WriteFileBytes(path, Bytes("ancien"));
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
        }
        ASSERT_EQ(::chmod(path.c_str(), 02640), 0);
        const struct stat before = Stat(path);

        ASSERT_EQ(Replace(path, rule, Bytes("nouveau")), 0);
        const struct stat after = Stat(path);
        EXPECT_NE(after.st_ino, before.st_ino);   // replaced, not written in place
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, 02640u);
        EXPECT_EQ(Read(path), Bytes("nouveau"));
    }
}

// A user who may write another user's file in a folder open to all cannot give the file back
// its owner: the file becomes theirs, without the setuid bit that would now run as them.
TEST(FileReplace, AnOwnerThatCannotBeGivenBackDropsTheSetuidBit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    TempDir folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
    const auto path = folder / "cible.png";
    TestSupport::WriteFileBytes(path, Bytes("ancien"));
    ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(path.c_str(), 04666), 0);
    EXPECT_EQ(AsPlainUser([&] { return Replace(path, TReplaceRule::rrDocument, Bytes("nouveau")); }), 0);
    EXPECT_EQ(Read(path), Bytes("nouveau"));
    EXPECT_EQ(Stat(path).st_uid, Nobody);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0666u);
}

// A folder that lets no file be made but a file in it that may be written: the file is written
// in place (same file, new bytes); a new name there is refused.
TEST(FileReplace, WritesInPlaceWhereNoFileCanBeMadeBesideTheTarget)
{
    for (const TReplaceRule rule : BothRules) {
        SCOPED_TRACE(RuleName(rule));
        TempDir folder;
        const auto path = folder / "cible.png";
        TestSupport::WriteFileBytes(path, Bytes("ancien contenu"));
        ASSERT_EQ(::chown(path.c_str(), PlainUser(), gid_t(-1)), 0);
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
        const ino_t inode = Stat(path).st_ino;
        const int result = AsPlainUser([&] {
            TFileReplacement replacement;
            if (replacement.Open(path, rule) != 0)
                return 1;
            if (!replacement.InPlace())
                return 2;
            if (!WriteAll(replacement.Handle(), Bytes("neuf")) || replacement.Publish() != 0)
                return 3;
            TFileReplacement refused;
            return refused.Open(folder / "nouveau.png", rule) == EACCES ? 0 : 4;
        });
        ::chmod(folder.Path().c_str(), 0755);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Read(path), Bytes("neuf"));
        EXPECT_EQ(Stat(path).st_ino, inode);
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"cible.png"});
    }
}

// Several hard links: a document is written in place, so every name sees the new bytes; a
// tile's name gets a new file and the other names keep the old one. In a folder that lets no
// file be made, a tile with other names is refused rather than written through them.
TEST(FileReplace, HardLinksAreKeptForDocumentsAndSplitForOwnNames)
{
    TempDir folder;
    const auto path = folder / "cible.png";
    const auto other = folder / "autre-nom.png";
    TestSupport::WriteFileBytes(path, Bytes("ancien"));
    std::filesystem::create_hard_link(path, other);
    const ino_t inode = Stat(path).st_ino;

    ASSERT_EQ(Replace(path, TReplaceRule::rrDocument, Bytes("document")), 0);
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(Read(other), Bytes("document"));

    ASSERT_EQ(Replace(path, TReplaceRule::rrOwnName, Bytes("case")), 0);
    EXPECT_NE(Stat(path).st_ino, inode);
    EXPECT_EQ(Read(path), Bytes("case"));
    EXPECT_EQ(Read(other), Bytes("document"));

    std::filesystem::remove(path);
    std::filesystem::create_hard_link(other, path);
    ASSERT_EQ(::chown(path.c_str(), PlainUser(), gid_t(-1)), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    const int result = AsPlainUser([&] { return Replace(path, TReplaceRule::rrOwnName, Bytes("case")); });
    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_EQ(result, EACCES);
    EXPECT_EQ(Read(other), Bytes("document"));
}

// The longest name the file system takes (255 bytes) can be written and replaced: the new
// file's own name does not grow with it.
TEST(FileReplace, TheLongestNameCanBeReplaced)
{
    for (const TReplaceRule rule : BothRules) {
        SCOPED_TRACE(RuleName(rule));
        TempDir folder;
        const auto path = folder / (std::string(251, 'n') + ".png");
        ASSERT_EQ(Replace(path, rule, Bytes("premier")), 0);
        ASSERT_EQ(Replace(path, rule, Bytes("second")), 0);
        EXPECT_EQ(Read(path), Bytes("second"));
        EXPECT_EQ(Entries(folder.Path()).size(), 1u);

        Platform::TFileReplacement replacement;
        ASSERT_EQ(replacement.Open(path, rule, false), 0);
        int error = -1;
        const auto hidden = replacement.ReleaseHiddenName(error);
        ASSERT_EQ(error, 0);
        EXPECT_LE(hidden.filename().string().size(), 40u) << hidden;
        Platform::RemoveHiddenFile(hidden);
    }
}

// A symbolic link at the name. A document is written to the file the link leads to (made
// when the link dangles; a loop is refused); a tile's name gets the file and what the link
// led to is never touched.
TEST(FileReplace, SymbolicLinksFollowedForDocumentsReplacedForOwnNames)
{
    enum class TLink { Live, Dangling, Loop };
    const struct {
        TLink Link;
        TReplaceRule Rule;
        int Error;
    } cases[] = {
        {TLink::Live, TReplaceRule::rrDocument, 0},     {TLink::Dangling, TReplaceRule::rrDocument, 0},
        {TLink::Loop, TReplaceRule::rrDocument, ELOOP}, {TLink::Live, TReplaceRule::rrOwnName, 0},
        {TLink::Dangling, TReplaceRule::rrOwnName, 0},  {TLink::Loop, TReplaceRule::rrOwnName, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(RuleName(test.Rule) + ", link " + std::to_string(int(test.Link)));
        TempDir folder;
        std::filesystem::create_directory(folder / "ailleurs");
        const auto destination = folder / "ailleurs" / "vrai.png";
        const auto link = folder / "lien.png";
        if (test.Link == TLink::Live)
            TestSupport::WriteFileBytes(destination, Bytes("ancien"));
        if (test.Link == TLink::Loop) {
            std::filesystem::create_symlink("boucle.png", link);
            std::filesystem::create_symlink("lien.png", folder / "boucle.png");
        } else {
            std::filesystem::create_symlink("ailleurs/vrai.png", link);   // relative to the link's folder
        }

        EXPECT_EQ(Replace(link, test.Rule, Bytes("nouveau")), test.Error);
        if (test.Rule == TReplaceRule::rrDocument) {
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            if (test.Error == 0) {
                EXPECT_EQ(Read(destination), Bytes("nouveau"));
            }
        } else {
            EXPECT_FALSE(std::filesystem::is_symlink(link));
            EXPECT_EQ(Read(link), Bytes("nouveau"));
            if (test.Link == TLink::Live) {
                EXPECT_EQ(Read(destination), Bytes("ancien"));
            } else {
                EXPECT_FALSE(std::filesystem::exists(destination));
            }
        }
        for (const auto& name : Entries(folder.Path()))
            EXPECT_FALSE(Platform::IsHiddenFileName(name)) << name;
    }
}

// Saving a picture follows the rules for a file the caller named, with French messages: a loop and a folder are
// refused before anything is written, a file a reader holds is refused, a device is written as
// it is.
TEST(FileReplace, SafeFileStreamGivesTheNamedFileRulesFrenchWords)
{
    TempDir folder;
    const auto loop = folder / "boucle.png";
    std::filesystem::create_symlink("boucle.png", loop);
    TestSupport::ExpectThrowWithMessage<Platform::EFCreateError>(
        [&] { Platform::TSafeFileStream stream(loop); },
        "Impossible de créer le fichier \"" + loop.string() + "\". Trop de liens symboliques (une boucle ?).");
    TestSupport::ExpectThrowWithMessage<Platform::EFCreateError>(
        [&] { Platform::TSafeFileStream stream(folder.Path()); },
        "Impossible de créer le fichier \"" + folder.Path().string() + "\". C'est un dossier, pas un fichier.");

    const auto held = folder / "lu.png";
    TestSupport::WriteFileBytes(held, Bytes("ancien"));
    {
        Platform::TFileStream reader(held, Platform::TFileMode::fmOpenRead);
        TestSupport::ExpectThrowWithMessage<Platform::EFCreateError>(
            [&] { Platform::TSafeFileStream stream(held); },
            "Impossible de créer le fichier \"" + held.string() + "\". Le fichier est utilisé par un autre programme.");
    }
    EXPECT_EQ(Read(held), Bytes("ancien"));

    Platform::TSafeFileStream device("/dev/null");
    device.WriteBuffer("abc", 3);
    device.Commit();
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// More finished new files than a quarter of the descriptors the process may open: those past
// that take their hidden names and give their descriptors back, and all are published.
TEST(FileReplace, ManyWaitingFilesDoNotUseUpTheDescriptors)
{
    TempDir folder;
    const int result = InChild([&] {
        const struct rlimit limit {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1;
        std::vector<TFileReplacement> waiting(100);
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].Open(folder / (std::to_string(k + 1) + ".png"), TReplaceRule::rrOwnName) != 0)
                return 2;
            if (!WriteAll(waiting[k].Handle(), Bytes(std::to_string(k + 1))) || waiting[k].Finish() != 0)
                return 3;
        }
        for (auto& file : waiting)
            if (file.Publish() != 0)
                return 4;
        return 0;
    });
    ASSERT_EQ(result, 0);
    const auto names = Entries(folder.Path());
    EXPECT_EQ(names.size(), 100u);
    for (int k = 1; k <= 100; ++k)
        EXPECT_EQ(Read(folder / (std::to_string(k) + ".png")), Bytes(std::to_string(k)));
}

// An interruption removes the hidden files made and not published, and refuses new names.
TEST(FileReplace, AnInterruptionRemovesTheHiddenFilesAndRefusesNewNames)
{
    TempDir folder;
    const int result = InChild([&] {
        TFileReplacement written;
        if (written.Open(folder / "1.png", TReplaceRule::rrOwnName, false) != 0 || !WriteAll(written.Handle(), Bytes("1")))
            return 1;
        int error = 0;
        const auto hidden = written.ReleaseHiddenName(error);
        if (error != 0 || !std::filesystem::exists(hidden))
            return 2;
        TFileReplacement open;
        if (open.Open(folder / "2.png", TReplaceRule::rrOwnName) != 0 || !WriteAll(open.Handle(), Bytes("2")))
            return 3;
        Platform::RemoveAllHiddenFilesForExit();
        if (std::filesystem::exists(hidden))
            return 4;
        if (open.Publish() != ECANCELED || Platform::PublishHiddenFile(hidden, folder / "1.png") != ECANCELED)
            return 5;
        return Entries(folder.Path()).empty() ? 0 : 6;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Entries(folder.Path()).empty());
}

// The sweep removes the hidden files of processes that no longer run, of this version and of
// older ones, and nothing else.
TEST(FileReplace, SweepRemovesOnlyTheHiddenFilesOfEndedProcesses)
{
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string gone = std::to_string(ended);
    const std::string running = std::to_string(::getpid());

    TempDir folder;
    const std::vector<std::string> stale = {".carrelix-" + gone + "-0.tmp", ".carrelix-" + gone + "-17.tmp",
                                            ".7.png." + gone + "-3.tmp"};
    const std::vector<std::string> kept = {".carrelix-" + running + "-0.tmp", ".carrelix-1-0.tmp",
                                           ".7.png." + running + "-3.tmp", ".carrelix-notes.tmp",
                                           ".carrelix-" + gone + "-0.tmp.bak", "carrelix-" + gone + "-0.tmp",
                                           ".photo.png." + gone + "-3.tmp", "7.png", ".carrelix--5-0.tmp"};
    for (const auto& name : stale)
        TestSupport::WriteFileBytes(folder / name, Bytes("x"));
    for (const auto& name : kept)
        TestSupport::WriteFileBytes(folder / name, Bytes("x"));
    std::filesystem::create_directory(folder / (".carrelix-" + gone + "-9.tmp"));

    EXPECT_EQ(Platform::SweepStaleTemporaries(folder.Path()), 3);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert(".carrelix-" + gone + "-9.tmp");
    EXPECT_EQ(Entries(folder.Path()), expected);
    EXPECT_EQ(Platform::SweepStaleTemporaries(folder / "absent"), 0);
}
