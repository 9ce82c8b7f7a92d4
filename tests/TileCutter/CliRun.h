// Running the built carrelix-cli as a user does, for the tests of the command line.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace CliTests {

struct TRun {
    int ExitCode = -1;
    std::string Out, Err;
};

std::string ReadText(const std::filesystem::path& file);

// Where carrelix-cli's standard input comes from.
enum class TInput { None, File, Pipe };

// Runs carrelix-cli with the arguments (each quoted for the shell) inside folder; stdout and
// stderr go to files, so neither is a terminal. The standard input is empty, or the file
// `stdinFile` of folder, redirected or piped.
TRun RunCli(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
            TInput input = TInput::None, const std::string& stdinFile = "");

// Runs carrelix-cli as RunCli does (no standard input), as a user whom permissions stop: the
// tests' own user, or the user nobody (65534, no groups) when the tests run as root, whom no
// permission stops. What that user reads must be open to others (OpenToEveryone).
TRun RunCliUnprivileged(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
// Starts carrelix-cli in folder, stdout and stderr into cli.out and cli.err, no standard input,
// the three signals at their default action except ignored (as nohup leaves SIGHUP); run by a
// user whom permissions stop when unprivileged (DropPrivileges). The caller waits for it.
pid_t StartCli(const std::filesystem::path& folder, const std::vector<std::string>& arguments, int ignored = 0,
               bool unprivileged = false);
// In a child process about to run carrelix-cli: becomes that user (nothing to do unless root);
// false when it cannot.
bool DropPrivileges();
// Everything under root readable by everyone, and its folders searchable: what the tests made
// stays reachable by that user whatever the umask.
void OpenToEveryone(const std::filesystem::path& root);
// A folder where that user can make no file (mode 0555), with a file `name` in it of the given
// bytes that the user may write (mode 0666): a picture that can be written only in place.
void MakeClosedFolderWithFile(const std::filesystem::path& folder, const std::string& name, const std::string& bytes);

// Everything under folder, by path relative to it: a file's bytes, "-> target" for a symbolic
// link (never followed), "/" for a folder. Two trees are equal exactly when nothing under the
// folder changed, byte for byte.
using TTree = std::map<std::string, std::string>;
TTree TreeOf(const std::filesystem::path& folder);
// The tree with every entry at or below `below` (relative) left out.
TTree Without(TTree tree, const std::string& below);

// Runs carrelix-cli with the arguments in an empty folder and expects a usage error: exit code 2,
// "carrelix-cli : REASON" and the hint on the standard error, nothing on the standard output,
// nothing written. The arguments are the test's trace.
void ExpectUsageError(const std::vector<std::string>& arguments, const std::string& reason);

} // namespace CliTests
