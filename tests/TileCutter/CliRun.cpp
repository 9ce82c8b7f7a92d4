/*
 * Runs the built carrelix-cli for the tests in two ways: RunCli builds a shell command with quoted
 * arguments and redirections and waits through std::system, while StartCli forks and runs the
 * program itself and hands back its process id for the caller to signal and wait on. Both send
 * stdout and stderr to cli.out and cli.err in the run's folder. RunCli and RunCliUnprivileged then
 * read and remove those files through CollectRun, so the folder keeps only what the program made.
 * The remaining helpers prepare and compare folders for runs by a user whom permissions stop.
 */
#include "CliRun.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CliTests {

std::string ReadText(const std::filesystem::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

namespace {

// The exit code and the two outputs of a run that ended with status; their files removed.
TRun CollectRun(const std::filesystem::path& folder, int status)
{
    TRun run;
    // A run ended by a signal has no exit code and gets -1, TRun's default.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadText(folder / "cli.out");
    run.Err = ReadText(folder / "cli.err");
    std::filesystem::remove(folder / "cli.out");
    std::filesystem::remove(folder / "cli.err");
    return run;
}

} // namespace

TRun RunCli(const std::filesystem::path& folder, const std::vector<std::string>& arguments, TInput input,
            const std::string& stdinFile)
{
    // Single quotes keep spaces and shell characters in the folder and arguments literal.
    std::string command = "cd '" + folder.string() + "' && ";
    if (input == TInput::Pipe)
        command += "cat '" + stdinFile + "' | ";
    command += "'" CARRELIX_CLI "'";
    for (const auto& argument : arguments)
        command += " '" + argument + "'";
    // These redirections follow the program's name, so they apply to carrelix-cli, not to cat in a
    // pipe.
    command += " >cli.out 2>cli.err";
    if (input == TInput::None)
        command += " </dev/null";
    else if (input == TInput::File)
        command += " <'" + stdinFile + "'";
    // On POSIX std::system returns a wait status, which is why CollectRun can apply WIFEXITED to
    // it.
    return CollectRun(folder, std::system(command.c_str()));
}

pid_t StartCli(const std::filesystem::path& folder, const std::vector<std::string>& arguments, int ignored,
               bool unprivileged)
{
    std::vector<std::string> words = {CARRELIX_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers point into words, which is no longer resized, so they stay valid until fexecve.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (folder / "cli.out").string(), err = (folder / "cli.err").string();
    // Opened by the tests' own user: the build folder may lie where the other user cannot reach
    // it (a clone in a private home folder).
    const int program = ::open(CARRELIX_CLI, O_RDONLY | O_CLOEXEC);
    if (program < 0)
        throw std::runtime_error("cannot open " CARRELIX_CLI);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child inherits the test's signal mask and dispositions, so both are reset; an
        // ignored signal stays ignored across exec, which is how `ignored` imitates nohup.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        // The output files are the tests' (made before the user changes), as a shell's would be.
        const int input = ::open("/dev/null", O_RDONLY);
        const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Files are opened and the folder entered before DropPrivileges, so they belong to the
        // tests' user. Any failure ends with 127, the shell's code for a command that could not
        // run, and _exit skips the parent's atexit handlers and stdio buffers.
        if (input < 0 || output < 0 || errors < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(input, 0) < 0 ||
            ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0 || (unprivileged && !DropPrivileges()))
            ::_exit(127);
        ::fexecve(program, argv.data(), environ);
        ::_exit(127);
    }
    ::close(program);
    return child;
}

TRun RunCliUnprivileged(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
{
    const pid_t child = StartCli(folder, arguments, 0, true);
    int status = 0;
    ::waitpid(child, &status, 0);
    return CollectRun(folder, status);
}

bool DropPrivileges()
{
    // A user other than root is already stopped by permissions.
    if (::geteuid() != 0)
        return true;
    constexpr uid_t Nobody = 65534;
    // The groups and the group id must be dropped before setuid, because after it the process may
    // no longer change them; geteuid confirms the change held.
    return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 && ::geteuid() == Nobody;
}

void OpenToEveryone(const std::filesystem::path& root)
{
    using std::filesystem::perms;
    const auto open = [](const std::filesystem::directory_entry& entry) {
        // Setting permissions on a link would change the file it points to.
        if (entry.is_symlink())
            return;
        std::filesystem::permissions(entry.path(),
                                     entry.is_directory() ? perms::others_read | perms::others_exec | perms::group_read |
                                                                perms::group_exec
                                                          : perms::others_read | perms::group_read,
                                     std::filesystem::perm_options::add);
    };
    // The recursive iterator never yields root itself.
    open(std::filesystem::directory_entry(root));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        open(entry);
}

void MakeClosedFolderWithFile(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directory(folder);
    TestSupport::WriteFileBytes(folder / name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::filesystem::permissions(folder / name, std::filesystem::perms(0666));
    // Mode 0555 keeps entries from being created, renamed or removed in the folder, while mode
    // 0666 still lets the file be written in place.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
}

TTree TreeOf(const std::filesystem::path& folder)
{
    TTree tree;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder); entry != decltype(entry)(); ++entry) {
        // lexically: relative() would follow a link to where it leads, and name the link by that.
        const std::string name = entry->path().lexically_relative(folder).string();
        if (entry->is_symlink())
            tree[name] = "-> " + std::filesystem::read_symlink(entry->path()).string();
        else if (entry->is_directory())
            tree[name] = "/";
        else
            tree[name] = ReadText(entry->path());
    }
    return tree;
}

TTree Without(TTree tree, const std::string& below)
{
    // The added "/" means that below "cases" drops "cases" and "cases/1.png" but keeps "cases2".
    std::erase_if(tree, [&](const auto& entry) { return entry.first == below || entry.first.starts_with(below + "/"); });
    return tree;
}

void ExpectUsageError(const std::vector<std::string>& arguments, const std::string& reason)
{
    std::string trace;
    for (const auto& argument : arguments)
        trace += argument + " ";
    SCOPED_TRACE(trace);
    TestSupport::TempDir folder;
    const TRun run = RunCli(folder.Path(), arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Err, "carrelix-cli : " + reason + "\nEssayez « carrelix-cli --help » pour plus d'informations.\n");
    EXPECT_EQ(run.Out, "");
    // CollectRun has removed cli.out and cli.err, so an empty folder means the program wrote
    // nothing.
    EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
}

} // namespace CliTests
