// Time and memory of the window's open and preview for one picture: the open as the window
// does it (the file read into a new image), then the preview window drawn for it. Prints the
// open's time, the preview's time beyond it, and the resident memory after each step with the
// peak, in MiB; the preview's extra memory is compared with the picture's own store.
//
//   QT_QPA_PLATFORM=offscreen build/PreviewTiming build-cut-rel/big-photos/big_rgba.png
// (the 8007 x 6005 photographs come from bench/photos/make-big-photos.sh). Run it once per
// process: the peak is the process's own.
#include "Carrelix/Preview.h"
#include "Carrelix/Unit1.h"
#include "Platform/Forms/PictureFile.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: PreviewTiming picture.png\n");
        return 2;
    }
    const Imaging::TPngComponent pngComponent;
    QApplication application(argc, argv);
    Platform::Application->Initialize();
    const double startRss = StatusMiB("VmRSS");

    auto start = std::chrono::steady_clock::now();
    img = std::make_unique<Imaging::TPngImage>();
    {
        Platform::TPictureFileStream stream(argv[1]);
        img->LoadFromStream(stream);
    }
    const double openSeconds = Seconds(start);
    const double openRss = StatusMiB("VmRSS");
    const double openPeak = StatusMiB("VmHWM");

    auto owned = std::make_unique<TForm1>();
    TForm1& form = *owned;
    form.Show();
    QCoreApplication::processEvents();
    // The main window is there before the open in the program: the preview's memory is
    // counted from here.
    const double windowRss = StatusMiB("VmRSS");
    Carrelix::TPreviewForm& preview = form.Preview();
    start = std::chrono::steady_clock::now();
    preview.ShowPicture(*img, form);
    preview.Widget()->repaint();
    QCoreApplication::processEvents();
    const double previewSeconds = Seconds(start);
    const double previewRss = StatusMiB("VmRSS");
    const double previewPeak = StatusMiB("VmHWM");

    // A change of the grid redraws lines and numbers over the thumbnail already made.
    start = std::chrono::steady_clock::now();
    preview.SetGrid(20, 16);
    preview.Widget()->repaint();
    const double gridSeconds = Seconds(start);

    std::printf("picture       %d x %d, %s\n", img->Width(), img->Height(),
                ColorTypeAsString(img->Header().ColorType(), img->Header().BitDepth()).c_str());
    std::printf("open          %.3f s   resident %.1f MiB (+%.1f), peak %.1f MiB\n", openSeconds, openRss,
                openRss - startRss, openPeak);
    std::printf("main window   resident %.1f MiB (+%.1f)\n", windowRss, windowRss - openRss);
    std::printf("preview drawn %.3f s   resident %.1f MiB (+%.1f beyond the open and the main window), peak %.1f MiB "
                "(+%.1f beyond the open's)\n",
                previewSeconds, previewRss, previewRss - windowRss, previewPeak, previewPeak - openPeak);
    std::printf("grid changed  %.3f s\n", gridSeconds);
    std::printf("preview / open time: %.3f\n", previewSeconds / openSeconds);
    owned.reset();
    img.reset();
    Platform::Application->Finalize();
    return 0;
}

