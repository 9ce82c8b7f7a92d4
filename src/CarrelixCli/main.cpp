// carrelix-cli: parses the arguments, loads the image, runs the cut and prints French messages.
// Exit codes: 0 success, 1 an error while loading or cutting, 2 bad arguments.

#include "CarrelixCli/CliMessages.h"
#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/Interruption.h"
#include "TileCutter/TileCutter.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace Msg = CarrelixCli::Messages;

struct TArguments {
    int Columns = 10;
    int Rows = 8;
    TileCutter::TCutOptions Options;
    std::string Image;
    bool Help = false;
    bool Version = false;
};

// A bad argument: its text goes to stderr with the usage hint, and the program exits with 2.
struct TUsageError {
    std::string Reason;
};

int ParseNumber(const std::string& option, const std::string& value, int low, int high)
{
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [last, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || error != std::errc() || last != end || number < low || number > high)
        throw TUsageError{Msg::BadNumber(option, value, low, high)};
    return number;
}

Imaging::TFilters ParseFilters(const std::string& value)
{
    using Imaging::TFilter;
    Imaging::TFilters filters;
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string name(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty())
            continue;
        if (name == "aucun")
            filters.Include(TFilter::pfNone);
        else if (name == "sub")
            filters.Include(TFilter::pfSub);
        else if (name == "up")
            filters.Include(TFilter::pfUp);
        else if (name == "moyenne")
            filters.Include(TFilter::pfAverage);
        else if (name == "paeth")
            filters.Include(TFilter::pfPaeth);
        else
            throw TUsageError{Msg::BadFilter(name)};
    }
    if (filters.Empty())
        throw TUsageError{std::string(Msg::NoFilter)};
    return filters;
}

Imaging::TDeflateEngine ParseEngine(const std::string& value)
{
    using Imaging::TDeflateEngine;
    if (value == "zlib")
        return TDeflateEngine::deZlib;
    if (value == "libdeflate") {
        if (!Imaging::TPngImage::DeflateEngineAvailable(TDeflateEngine::deLibdeflate))
            throw TUsageError{std::string(Msg::NoLibdeflate)};
        return TDeflateEngine::deLibdeflate;
    }
    throw TUsageError{Msg::BadEngine(value)};
}

Imaging::TCompressionStrategy ParseStrategy(const std::string& value)
{
    if (value == "defaut" || value == "défaut")
        return Imaging::TCompressionStrategy::csDefault;
    if (value == "filtree" || value == "filtrée")
        return Imaging::TCompressionStrategy::csFiltered;
    throw TUsageError{Msg::BadStrategy(value)};
}

TArguments ParseArguments(const std::vector<std::string>& arguments)
{
    TArguments parsed;
    const unsigned cores = std::thread::hardware_concurrency();
    parsed.Options.Workers = cores == 0 ? 1 : int(cores);
    // The command line writes its tiles with libdeflate when the build has it.
    if (Imaging::TPngImage::DeflateEngineAvailable(Imaging::TDeflateEngine::deLibdeflate))
        parsed.Options.DeflateEngine = Imaging::TDeflateEngine::deLibdeflate;

    bool optionsEnded = false;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string& argument = arguments[n];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!parsed.Image.empty())
                throw TUsageError{Msg::ExtraImage(argument)};
            parsed.Image = argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.Help = true;
            continue;
        }
        if (argument == "--version") {
            parsed.Version = true;
            continue;
        }
        if (argument == "--bords") {
            parsed.Options.Edges = true;
            continue;
        }
        // "--option value" or "--option=value".
        std::string option = argument;
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool known = option == "--colonnes" || option == "--lignes" || option == "--dossier" ||
                           option == "--taches" || option == "--niveau" || option == "--filtres" ||
                           option == "--moteur" || option == "--strategie";
        if (!known)
            throw TUsageError{Msg::UnknownOption(option)};
        if (!value) {
            if (n + 1 >= arguments.size())
                throw TUsageError{Msg::MissingValue(option)};
            value = arguments[++n];
        }
        if (option == "--colonnes")
            parsed.Columns = ParseNumber(option, *value, 1, 100);
        else if (option == "--lignes")
            parsed.Rows = ParseNumber(option, *value, 1, 100);
        else if (option == "--taches")
            parsed.Options.Workers = ParseNumber(option, *value, 1, 256);
        else if (option == "--niveau")
            parsed.Options.CompressionLevel = ParseNumber(option, *value, 0, 9);
        else if (option == "--filtres")
            parsed.Options.Filters = ParseFilters(*value);
        else if (option == "--moteur")
            parsed.Options.DeflateEngine = ParseEngine(*value);
        else if (option == "--strategie")
            parsed.Options.CompressionStrategy = ParseStrategy(*value);
        else {
            if (value->empty())
                throw TUsageError{std::string(Msg::EmptyFolder)};
            parsed.Options.Folder = *value;
        }
    }
    if (!parsed.Help && !parsed.Version && parsed.Image.empty())
        throw TUsageError{std::string(Msg::MissingImage)};
    return parsed;
}

// "k/N" on the terminal, each one over the last; nothing when stderr is not a terminal.
class TProgressLine {
public:
    TProgressLine() : fShown(::isatty(STDERR_FILENO) == 1) {}
    void Show(int k, int total)
    {
        if (!fShown)
            return;
        std::cerr << '\r' << k << '/' << total << std::flush;
        fOpen = true;
    }
    // Ends the line, so that what follows starts on a line of its own.
    void Finish()
    {
        if (fOpen)
            std::cerr << '\n' << std::flush;
        fOpen = false;
    }

private:
    bool fShown;
    bool fOpen = false;
};

int Cut(const TArguments& arguments)
{
    // Before any thread starts: Ctrl-C, SIGTERM and SIGHUP remove what the cut left unfinished.
    const TileCutter::TInterruptionGuard interruption(arguments.Options.Folder);
    TProgressLine progress;
    try {
        // Band by band: the whole picture is never held (interlaced files excepted).
        TileCutter::CutFileInBands(arguments.Image, arguments.Columns, arguments.Rows, arguments.Options,
                                   [&](int k, int total) { progress.Show(k, total); });
        progress.Finish();
        std::cout << TileCutter::Messages::Done << std::endl;
        return 0;
    } catch (const Platform::Exception& error) {
        progress.Finish();
        std::cerr << error.Message() << std::endl;
    } catch (const std::bad_alloc&) {
        progress.Finish();
        std::cerr << Msg::OutOfMemory << std::endl;
    } catch (const std::exception& error) {
        progress.Finish();
        std::cerr << Msg::Unexpected(error.what()) << std::endl;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Imaging::TPngComponent pngComponent;

    TArguments arguments;
    try {
        arguments = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& error) {
        std::cerr << Msg::UsageError(error.Reason) << '\n' << Msg::SeeHelp << std::endl;
        return 2;
    }
    if (arguments.Help) {
        std::cout << Msg::Help << std::flush;
        return 0;
    }
    if (arguments.Version) {
        std::cout << Msg::Version << Imaging::TPngImage::Version() << ")" << std::endl;
        return 0;
    }
    return Cut(arguments);
}
