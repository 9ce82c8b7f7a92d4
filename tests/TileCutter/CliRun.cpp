#include "CliRun.h"

#include "Support/TestSupport.h"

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

} // namespace CliTests
