#include "CliRun.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace CliTests {

std::string ReadText(const std::filesystem::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

TRun RunCli(const std::filesystem::path& folder, const std::vector<std::string>& arguments, TInput input,
            const std::string& stdinFile)
{
    std::string command = "cd '" + folder.string() + "' && ";
    if (input == TInput::Pipe)
        command += "cat '" + stdinFile + "' | ";
    command += "'" CARRELIX_CLI "'";
    for (const auto& argument : arguments)
        command += " '" + argument + "'";
    command += " >cli.out 2>cli.err";
    if (input == TInput::None)
        command += " </dev/null";
    else if (input == TInput::File)
        command += " <'" + stdinFile + "'";
    const int status = std::system(command.c_str());
    TRun run;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadText(folder / "cli.out");
    run.Err = ReadText(folder / "cli.err");
    std::filesystem::remove(folder / "cli.out");
    std::filesystem::remove(folder / "cli.err");
    return run;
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
    EXPECT_TRUE(TileTests::FolderEntries(folder.Path()).empty());
}

} // namespace CliTests
