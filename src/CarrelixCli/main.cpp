// carrelix-cli: parses the arguments, loads the image, runs the cut and prints French messages.
// Exit codes: 0 success, 1 an error while loading or cutting, 2 bad arguments (also a picture
// that the cut would overwrite).

#include "CarrelixCli/Arguments.h"
#include "CarrelixCli/CliMessages.h"
#include "CarrelixCli/Notices.h"
#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/Commands/PyramidCut.h"
#include "TileCutter/Commands/Assemble.h"
#include "TileCutter/Engine/Interruption.h"
#include "TileCutter/Engine/PictureStream.h"
#include "TileCutter/Layouts/PyramidOutput.h"
#include "TileCutter/TileCutter.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace Msg = CarrelixCli::Messages;
using CarrelixCli::TArguments;

// "k/N" on the terminal, each one over the last (tiles made), with the share of the file read
// while it is read, after the picture's name when several are cut; nothing when stderr is not a
// terminal.
class TProgressLine {
public:
    explicit TProgressLine(std::string picture = {}) : fShown(::isatty(STDERR_FILENO) == 1), fPicture(std::move(picture)) {}
    void Show(const TileCutter::TCutStatus& status)
    {
        if (!fShown)
            return;
        std::cerr << '\r';
        if (!fPicture.empty())
            std::cerr << fPicture << " : ";
        std::cerr << status.Made << '/' << status.Total;
        if (status.BytesTotal > 0 && status.BytesRead < status.BytesTotal)
            std::cerr << " (lecture : " << status.BytesRead * 100 / status.BytesTotal << " %)";
        std::cerr << "\x1b[K" << std::flush;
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
    std::string fPicture;
    bool fOpen = false;
};

// How the cut of one picture ended: 0 cut, 1 failed, 2 refused before anything was written
// (the options cannot be honoured for this picture).
int CutPicture(const TArguments& arguments, const std::string& image, bool several)
{
    const std::string picture = CarrelixCli::PictureName(image);
    TileCutter::TCutOptions options = arguments.Options;
    options.Tiles.Image = TileCutter::ImageName(image);
    if (several)
        options.Folder /= options.Tiles.Image;
    // Before any thread starts: Ctrl-C, SIGTERM and SIGHUP remove what the cut left unfinished.
    const TileCutter::TInterruptionGuard interruption(
        options.Folder, CarrelixCli::PictureLines(picture, std::string(TileCutter::Messages::Interrupted)));
    TProgressLine progress(several ? picture : std::string());
    const auto say = [&](const std::string& text) {
        progress.Finish();
        std::cerr << CarrelixCli::PictureLines(picture, text) << std::flush;
    };
    std::optional<TileCutter::TPictureStream> input;
    try {
        // Refused before the picture is opened, as the cut would.
        if (arguments.Pyramid)
            TileCutter::CheckPyramidViewer(*arguments.Pyramid);
        // Opened once: the reader reads its header here, then its rows for the cut.
        input.emplace(image);
        Imaging::TPngImage png;
        Imaging::TPngRowReader reader(png, *input);
        // Said once the cut has accepted its arguments, never before a refusal.
        std::vector<std::string> notices;
        if (!arguments.Pyramid)
            notices = CarrelixCli::GridNotices(arguments, options,
                                               {int(png.Header().Width()), int(png.Header().Height())});
        options.Accepted = [&] {
            for (const std::string& notice : notices)
                say(notice);
        };
        options.Note = say;
        // Band by band: the whole picture is never held (interlaced files excepted).
        TileCutter::TCutStatus last;
        const auto show = [&](const TileCutter::TCutStatus& status) {
            last = status;
            progress.Show(status);
        };
        if (arguments.Pyramid) {
            TileCutter::TPyramidOptions pyramid = *arguments.Pyramid;
            pyramid.Name = image;
            // --adresse says where the output folder is served; each of several pictures has
            // its folder in it.
            if (several && !pyramid.Address.empty())
                pyramid.Address.append("/").append(TileCutter::AddressSegment(options.Tiles.Image));
            TileCutter::CutPyramid(reader, pyramid, options, show);
        } else
            TileCutter::CutInBands(reader, input->Path(), arguments.Columns, arguments.Rows, options, show);
        progress.Finish();
        if (last.LeftOut > 0)
            say(Msg::LeftOut(last.LeftOut, arguments.Pyramid && !options.Format->HasAlpha()));
        return 0;
    } catch (const TileCutter::EInputIsOutput& error) {
        // Refused before anything was written: the arguments ask for what cannot be done.
        say(error.Message());
        return 2;
    } catch (const TileCutter::ENameModelError& error) {
        say(error.Message());
        return 2;
    } catch (const TileCutter::ETileTypeNotKept& error) {
        say(error.Message());
        return 2;
    } catch (const Platform::Exception& error) {
        // The reading error is the component's own; what the command line saw of the input
        // (no PNG file at all, a file cut short) follows it.
        const std::string remark = input ? CarrelixCli::InputRemark(*input, image) : std::string();
        say(error.Message() + (remark.empty() ? std::string() : "\n" + remark));
    } catch (const std::bad_alloc&) {
        say(std::string(Msg::OutOfMemory));
    } catch (const std::exception& error) {
        say(Msg::Unexpected(error.what()));
    }
    return 1;
}

// Every picture in turn; one that fails does not stop the others. One picture ends with
// "Terminé !" and its own exit code; several with a line that counts the pictures cut and
// those in error, and exit 1 when any failed.
int Cut(const TArguments& arguments)
{
    const bool several = arguments.Images.size() > 1;
    int cut = 0, failed = 0, worst = 0;
    for (const std::string& image : arguments.Images) {
        const int code = CutPicture(arguments, image, several);
        (code == 0 ? cut : failed) += 1;
        worst = std::max(worst, code);
    }
    if (!several) {
        if (worst == 0)
            std::cout << TileCutter::Messages::Done << std::endl;
        return worst;
    }
    std::cout << (failed == 0 ? std::string(TileCutter::Messages::Done) + " " : std::string()) << Msg::PicturesDone(cut, failed)
              << std::endl;
    return failed == 0 ? 0 : 1;
}

// The way back: the picture of a folder cut with its list, written to --sortie.
int Assemble(const TArguments& arguments)
{
    // Before any thread starts: Ctrl-C, SIGTERM and SIGHUP remove the unfinished picture.
    const std::filesystem::path output(arguments.Output);
    const TileCutter::TInterruptionGuard interruption(
        output.has_parent_path() ? output.parent_path() : std::filesystem::path("."),
        CarrelixCli::PictureLines(arguments.AssembleFolder, std::string(TileCutter::Messages::AssemblyInterrupted)));
    TProgressLine progress;
    try {
        TileCutter::AssembleTiles(arguments.AssembleFolder, arguments.Output, arguments.Options,
                                  [&](int k, int total) {
                                      TileCutter::TCutStatus status;
                                      status.Made = status.Published = k;
                                      status.Total = total;
                                      progress.Show(status);
                                  });
        progress.Finish();
        std::cout << TileCutter::Messages::Done << std::endl;
        return 0;
    } catch (const TileCutter::EInputIsOutput& error) {
        // Refused before anything was written: the arguments ask for what cannot be done.
        progress.Finish();
        std::cerr << CarrelixCli::PictureLines(arguments.AssembleFolder, error.Message()) << std::flush;
        return 2;
    } catch (const Platform::Exception& error) {
        progress.Finish();
        std::cerr << CarrelixCli::PictureLines(arguments.AssembleFolder, error.Message()) << std::flush;
    } catch (const std::bad_alloc&) {
        progress.Finish();
        std::cerr << CarrelixCli::PictureLines(arguments.AssembleFolder, std::string(Msg::OutOfMemory)) << std::flush;
    } catch (const std::exception& error) {
        progress.Finish();
        std::cerr << CarrelixCli::PictureLines(arguments.AssembleFolder, Msg::Unexpected(error.what())) << std::flush;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Imaging::TPngComponent pngComponent;

    TArguments arguments;
    try {
        arguments = CarrelixCli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const CarrelixCli::TUsageError& error) {
        std::cerr << Msg::UsageError(error.Reason) << '\n' << Msg::SeeHelp << std::endl;
        return 2;
    }
    if (arguments.Help) {
        std::cout << Msg::Help() << std::flush;
        return 0;
    }
    if (arguments.Version) {
        std::cout << Msg::Version << Imaging::TPngImage::Version() << ")" << std::endl;
        return 0;
    }
    if (!arguments.AssembleFolder.empty())
        return Assemble(arguments);
    return Cut(arguments);
}
