// Carrelix: the program's start and end. Starts the PNG component, creates img, runs the window
// (with the PNG file given as argument, if any), then frees img and ends the application.
#include "Carrelix/CommandLine.h"
#include "Carrelix/Unit1.h"

#include <iostream>

namespace {

// The window icon is a PNG kept in the program as the resource CARRELIX_ICON.
void LoadProgramIcon()
{
    try {
        Imaging::TPngImage icon;
        icon.LoadFromResourceName(Platform::HInstance(), "CARRELIX_ICON");
        Platform::TBitmap bitmap;
        bitmap.Assign(&icon);
        Platform::Application->SetIcon(bitmap);
    } catch (const Platform::Exception& error) {
        // The program works without its icon.
        std::cerr << error.Message() << '\n';
    }
}

} // namespace

// An argument is a PNG file to open at start, as a launcher's "carrelix %f" gives it. --help,
// --version and a missing display are answered before Qt starts: Qt would abort without one.
int main(int argc, char* argv[])
{
    const Carrelix::TStartRequest request = Carrelix::ReadCommandLine(argc, argv);
    if (request.ExitCode) {
        std::cout << request.Output << std::flush;
        std::cerr << request.Error << std::flush;
        return *request.ExitCode;
    }
    const Imaging::TPngComponent pngComponent;
    img = std::make_unique<Imaging::TPngImage>();

    Platform::Application->Initialize();
    Platform::Application->SetMainFormOnTaskBar(true);
    Platform::Application->SetTitle("Carrelix");
    LoadProgramIcon();
    Platform::Application->CreateForm(Form1);
    if (!request.StartFile.empty())
        Form1->SetStartFile(request.StartFile);
    Platform::Application->Run();

    img.reset();
    Platform::Application->Finalize();
    return 0;
}
