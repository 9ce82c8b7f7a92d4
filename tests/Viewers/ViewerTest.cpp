// Pyramids written by carrelix-cli opened by the web viewers people use, with no network: the
// folder is served from 127.0.0.1 and rendered by headless Chromium; the screenshot is read
// back with libpng and compared with the source picture, and the server's log must show no
// request answered 404 (a viewer asks only for the tiles the descriptor promises).
//   Deep Zoom: OpenSeadragon (the copy Carrelix ships, third_party/openseadragon) opens the
//   .dzi, and the page carrelix-cli writes opens the pyramid with its copy beside it. x/y/z: the
//   index.html carrelix-cli writes opens the folder with its copy of Leaflet.
//   IIIF 3 and 2.1: OpenSeadragon opens info.json; IIIF 3 also Leaflet-IIIF (npm, fetched by
//   the test into the build folder), a second client that asks for other names. Zoomify:
//   OpenSeadragon's own Zoomify reader and the page carrelix-cli writes. Google: the Leaflet page.
// The viewers are shown in a box of 400 x 300 pixels at the top left of the page (the pages
// carrelix-cli writes inside an iframe of that size), whatever the browser's window: headless
// Chromium's own window leaves less room to the page than its size says.
#include "Imaging/PNGImage/PngImage.h"
#include "Support/TestSupport.h"
#include "TileCutter/TileReference.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using TestSupport::TempDir;
using TileTests::TRawImage;

namespace {

constexpr int BoxWidth = 400, BoxHeight = 300;

// Bounds on the programs the test runs, well inside the test's own time limit.
constexpr int NpmSeconds = 120, BrowserSeconds = 120;

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

void WriteText(const fs::path& file, const std::string& text)
{
    TestSupport::WriteFileBytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The last lines of a program's log, for a failure message.
std::string LastLines(const fs::path& log, std::size_t count)
{
    if (!fs::exists(log))
        return "(nothing)";
    const auto bytes = TestSupport::ReadFileBytes(log);
    std::string text(bytes.begin(), bytes.end());
    std::size_t at = text.size();
    for (std::size_t lines = 0; at > 0 && lines <= count;)
        if (text[--at] == '\n')
            ++lines;
    return text.substr(at);
}

// The browser, or empty when it is not installed.
std::string Chromium()
{
    for (const char* candidate : {"chromium", "chromium-browser"}) {
        const std::string command = std::string("command -v ") + candidate + " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            return candidate;
    }
    return {};
}

// Python's web server on 127.0.0.1 and a free port, serving a folder; stopped by its process id
// when the object goes.
class TLocalServer {
public:
    // What the server says goes to the file `log` (it names its port there).
    TLocalServer(const fs::path& folder, const fs::path& log)
    {
        fPid = ::fork();
        if (fPid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                     folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fPort == 0 && std::chrono::steady_clock::now() < deadline) {
            ::usleep(100000);
            if (!fs::exists(log))
                continue;
            const auto bytes = TestSupport::ReadFileBytes(log);
            said.assign(bytes.begin(), bytes.end());
            if (const std::size_t at = said.find(" port "); at != std::string::npos && said.find(' ', at + 6) != std::string::npos)
                fPort = std::atoi(said.c_str() + at + 6);
        }
        if (fPort == 0)
            throw std::runtime_error("the web server did not start: " + said);
    }
    ~TLocalServer()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    TLocalServer(const TLocalServer&) = delete;
    TLocalServer& operator=(const TLocalServer&) = delete;

    std::string Address(const std::string& page) const
    {
        return "http://127.0.0.1:" + std::to_string(fPort) + "/" + page;
    }

private:
    pid_t fPid = -1;
    int fPort = 0;
};

// What a run of carrelix-cli says and gives back.
int RunCli(const fs::path& folder, const std::vector<std::string>& arguments, std::string& errors)
{
    std::string command = "cd " + Quoted(folder.string()) + " && " + Quoted(CARRELIX_CLI);
    for (const auto& argument : arguments)
        command += " " + Quoted(argument);
    command += " >cli.out 2>cli.err </dev/null";
    const int status = std::system(command.c_str());
    const auto bytes = TestSupport::ReadFileBytes(folder / "cli.err");
    errors.assign(bytes.begin(), bytes.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The page at address drawn by headless Chromium in a window of 800 x 600 pixels, once the page
// has had its time to load and draw (virtual time: tiles arrive as fast as they are served).
TRawImage Screenshot(const std::string& chromium, const fs::path& work, const std::string& address)
{
    const fs::path shot = work / "shot.png";
    fs::remove(shot);
    // A fresh profile each time: what an earlier view left in the browser's cache plays no part.
    fs::remove_all(work / "profile");
    // --no-sandbox: Chromium refuses to start as root with its sandbox (CI runs as root).
    // --disable-dev-shm-usage: its shared memory in a temporary folder rather than /dev/shm,
    // which a container may make too small for a page.
    const fs::path log = work / "chromium.log";
    const std::string command = "timeout " + std::to_string(BrowserSeconds) + " " + chromium +
                                " --headless=new --no-sandbox --disable-dev-shm-usage --disable-gpu --hide-scrollbars"
                                " --no-first-run --user-data-dir=" +
                                Quoted((work / "profile").string()) +
                                " --window-size=800,600 --virtual-time-budget=10000 --screenshot=" +
                                Quoted(shot.string()) + " " + Quoted(address) + " >" + Quoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    if (!fs::exists(shot)) {
        const bool late = WIFEXITED(status) && WEXITSTATUS(status) == 124;
        throw std::runtime_error(std::string("chromium wrote no screenshot of ") + address +
                                 (late ? " within " + std::to_string(BrowserSeconds) + " s"
                                       : " (status " + std::to_string(status) + ")") +
                                 "; it said:\n" + LastLines(log, 15));
    }
    return TileTests::ReadRaw(shot);
}

// The copy of OpenSeadragon Carrelix ships, as the build unpacks it.
fs::path OpenSeadragonScript()
{
    return CARRELIX_OPENSEADRAGON;
}

// The requests the server's log shows answered 404, but the browser's own for the site's icon.
std::vector<std::string> MissingRequests(const fs::path& log)
{
    std::vector<std::string> missing;
    const auto bytes = TestSupport::ReadFileBytes(log);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(lines, line);)
        if (line.find("\" 404 ") != std::string::npos && line.find("/favicon.ico") == std::string::npos)
            missing.push_back(line);
    return missing;
}

// Where the picture is drawn on the screenshot: its top left corner and its size, in pixels.
struct TPlacement {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

// A screenshot pixel that shows something other than the picture (a viewer's button).
using TMask = std::function<bool(int x, int y)>;

struct TComparison {
    double MeanAbsoluteDifference = 0;
    int Pixels = 0;
};

// Compares the screenshot with the source scaled to placement, over white: the expected value
// of a screen pixel is the mean of the source over the area it covers (fractions of source
// pixels counted by their share). Screen pixels on the picture's border (partly covered) and
// masked ones are left out. shift moves the expected picture by whole screen pixels.
TComparison CompareScaled(const TRawImage& shot, const TRawImage& source, const TPlacement& placement, int shiftX = 0,
                          int shiftY = 0, const TMask& mask = {})
{
    const double scaleX = source.Width / placement.Width, scaleY = source.Height / placement.Height;
    const auto colour = [&](int x, int y, int c) {
        if (source.Channels < 3)
            return double(source.At(x, y, 0));
        const double alpha = source.Channels == 4 ? source.At(x, y, 3) / 255.0 : 1.0;
        return source.At(x, y, c) * alpha + 255.0 * (1.0 - alpha);
    };
    double total = 0;
    int pixels = 0;
    const int first = int(std::ceil(placement.Left)) + 1, last = int(std::floor(placement.Left + placement.Width)) - 1;
    const int top = int(std::ceil(placement.Top)) + 1, bottom = int(std::floor(placement.Top + placement.Height)) - 1;
    for (int y = std::max(top, 0); y < std::min(bottom, shot.Height); ++y)
        for (int x = std::max(first, 0); x < std::min(last, shot.Width); ++x) {
            if (mask && mask(x, y))
                continue;
            const double left = (x - shiftX - placement.Left) * scaleX, right = left + scaleX;
            const double up = (y - shiftY - placement.Top) * scaleY, down = up + scaleY;
            if (left < 0 || up < 0 || right > source.Width || down > source.Height)
                continue;
            for (int c = 0; c < 3; ++c) {
                double sum = 0, area = 0;
                for (int sy = int(up); sy < int(std::ceil(down)); ++sy)
                    for (int sx = int(left); sx < int(std::ceil(right)); ++sx) {
                        const double w = (std::min(right, sx + 1.0) - std::max(left, double(sx))) *
                                         (std::min(down, sy + 1.0) - std::max(up, double(sy)));
                        sum += w * colour(sx, sy, c);
                        area += w;
                    }
                total += std::abs(sum / area - shot.At(x, y, std::min(c, shot.Channels - 1)));
            }
            ++pixels;
        }
    return {pixels > 0 ? total / (3.0 * pixels) : 255.0, pixels};
}

// Thresholds, from the photograph in these views. At the home view a correct pyramid renders
// within a mean absolute difference of about 1 of the picture scaled here by OpenSeadragon
// (which draws a level scaled with its canvas's filter) and 0.25 by Leaflet (a level at its
// own size); the same picture one screen pixel out of place already differs by 4.5 to 5.5, and
// a wrong level or tile far more. At full zoom a screen pixel is a source pixel: the rendering
// is exact (0), and one pixel out of place gives 2.9 to 5.6.
constexpr double HomeThreshold = 2.5;
constexpr double FullZoomThreshold = 0.5;
// Twice the home zoom (1.04 screen pixels per picture pixel here): the picture's own level
// drawn slightly enlarged.
constexpr double DoubleThreshold = 2.5;
// The pages carrelix-cli writes for pyramids without overlap (IIIF, Zoomify): OpenSeadragon's
// canvas drawer draws each tile one screen pixel larger (see WriteOpenSeadragonPage), a mean
// difference of 4 to 5 at any zoom. These views check that the page opens the pyramid, at the
// right place and scale, asking for no missing tile; the tiles' own pixels are checked exactly
// through the test's page.
constexpr double EnlargedTilesThreshold = 6.5;

// The picture at half its size (level 1 of the photograph in tiles of 256), centred in the box:
// Leaflet's first view, the largest whole level that fits.
constexpr TPlacement HalfSizeCentred{(BoxWidth - 384) / 2.0, (BoxHeight - 256) / 2.0, 384, 256};

void WriteFramePage(const fs::path& site, const std::string& hash);
void KeepBox(const TRawImage& shot, const std::string& name);

class ViewerTest : public testing::Test {
protected:
    void SetUp() override
    {
        fChromium = Chromium();
        if (fChromium.empty())
            GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the viewers cannot be shown";
        fSource = TileTests::ReadRaw(fSourceFile);
    }

    // Cuts the photograph into a pyramid in the folder served.
    void MakePyramid(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--dossier", Site().string(), fSourceFile.string()});
        std::string errors;
        ASSERT_EQ(RunCli(fWork.Path(), arguments, errors), 0) << errors;
    }

    fs::path Site() const { return fWork / "site"; }

    // Serves the site, for as long as the test runs.
    const TLocalServer& Serve()
    {
        fServer = std::make_unique<TLocalServer>(Site(), fWork / "server.log");
        return *fServer;
    }

    // The page of the site drawn by the browser.
    TRawImage Shot(const std::string& page) { return Screenshot(fChromium, fWork.Path(), fServer->Address(page)); }

    // The level-0 check: every request the viewers made so far was answered.
    void ExpectNothingMissing()
    {
        const auto missing = MissingRequests(fWork / "server.log");
        EXPECT_TRUE(missing.empty()) << missing.size() << " requests answered 404, the first: " << missing.front();
    }

    // The comparison at the expected place, and the best one within two pixels of it (which
    // tells, when the test fails, whether the picture is right but misplaced).
    void ExpectShows(const TRawImage& shot, const TPlacement& placement, double threshold, const TMask& mask = {})
    {
        ASSERT_GE(shot.Width, BoxWidth);
        ASSERT_GE(shot.Height, BoxHeight);
        const TComparison here = CompareScaled(shot, fSource, placement, 0, 0, mask);
        EXPECT_GT(here.Pixels, BoxWidth * BoxHeight / 3);
        std::cout << "mean absolute difference " << here.MeanAbsoluteDifference << " over " << here.Pixels
                  << " pixels" << std::endl;
        if (here.MeanAbsoluteDifference < threshold)
            return;
        std::ostringstream best;
        double lowest = 1e9;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const double mad = CompareScaled(shot, fSource, placement, dx, dy, mask).MeanAbsoluteDifference;
                if (mad < lowest) {
                    lowest = mad;
                    best.str("");
                    best << mad << " when shifted by (" << dx << ", " << dy << ")";
                }
            }
        ADD_FAILURE() << "mean absolute difference " << here.MeanAbsoluteDifference << " (threshold " << threshold
                      << "); best nearby: " << best.str();
        fs::create_directories(CARRELIX_VIEWER_DEPS);
        fs::copy_file(fWork / "shot.png", fs::path(CARRELIX_VIEWER_DEPS) / "failed-shot.png",
                      fs::copy_options::overwrite_existing);
    }

    // Where the photograph stands fitted to the box's width and centred (an OpenSeadragon
    // viewer's home view), and at one screen pixel per picture pixel with its pixel (x, y) at
    // the box's top left.
    TPlacement Fitted() const
    {
        const double height = BoxWidth * double(fSource.Height) / fSource.Width;
        return {0, (BoxHeight - height) / 2, double(BoxWidth), height};
    }
    TPlacement FromPixel(double x, double y) const { return {-x, -y, double(fSource.Width), double(fSource.Height)}; }

    // One view a test looks at: a page of the site, where the picture must stand on it and the
    // threshold; Keep names the copy of the box kept for a person to look at (none if empty).
    // A page carrelix-cli wrote is named index.html followed by its address's end
    // ("index.html#10/400/300"), and shown inside the box's iframe (WriteFramePage).
    struct TView {
        std::string Page;
        TPlacement Where;
        double Threshold = 0;
        std::string Keep = {};
    };

    // Each view drawn by the browser and compared with the source, leaving out what lies
    // outside the box and the viewer's buttons; then the level-0 check over all of them.
    void ExpectViews(const std::vector<TView>& views, const TMask& buttons = {})
    {
        const auto outside = [&](int x, int y) { return x >= BoxWidth || y >= BoxHeight || (buttons && buttons(x, y)); };
        const std::string written = "index.html";
        for (const TView& view : views) {
            SCOPED_TRACE(view.Page);
            std::string page = view.Page;
            if (page.starts_with(written)) {
                WriteFramePage(Site(), page.substr(written.size()));
                page = "cadre.html";
            }
            TRawImage shot = Shot(page);
            // On a loaded machine Chromium may take the shot before the tiles it asked for have
            // come (its time budget is virtual, the server's answers are not): a view that does
            // not match is taken again, twice at most. A wrong picture fails all three.
            for (int again = 0; again < 2 && shot.Width >= BoxWidth && shot.Height >= BoxHeight &&
                                CompareScaled(shot, fSource, view.Where, 0, 0, outside).MeanAbsoluteDifference >=
                                    view.Threshold;
                 ++again)
                shot = Shot(page);
            ExpectShows(shot, view.Where, view.Threshold, outside);
            if (!view.Keep.empty())
                KeepBox(shot, view.Keep);
        }
        ExpectNothingMissing();
    }

    // The three views of a viewer showing the whole photograph fitted to the box's width at
    // home: home, twice as large about the centre, and fully zoomed in (one screen pixel per
    // picture pixel) with pixel (200, 150) at the top left, a region across tile borders.
    void ExpectHomeDoubleAndFullViews(const std::string& home, const std::string& twice, const std::string& full)
    {
        const TPlacement fitted = Fitted();
        ExpectViews({{home, fitted, HomeThreshold},
                     {twice, {-BoxWidth / 2.0, BoxHeight / 2.0 - fitted.Height, 2.0 * BoxWidth, 2 * fitted.Height},
                      DoubleThreshold},
                     {full, FromPixel(200, 150), FullZoomThreshold}});
    }

    const fs::path fSourceFile = TestSupport::FixturePath("photos", "kodim23.png");   // 768 x 512 RGB
    TRawImage fSource;
    std::string fChromium;
    TempDir fWork;
    std::unique_ptr<TLocalServer> fServer;
};

// A page of the test holding OpenSeadragon (the copy Carrelix ships) in the box, opening
// tileSource (a JavaScript expression), drawing on a canvas (headless Chromium has no GPU for
// its default WebGL drawer), without animation. Every tile is drawn at its own size: the canvas
// drawer otherwise draws the tiles of a pyramid without overlap (IIIF, Zoomify) one screen pixel
// larger to hide the seams between them, which resamples every pixel (a mean difference of 4 to
// 5 against the source, as much as a picture one pixel out of place): the test looks at the
// tiles, not at that. ?double opens it at twice its home zoom;
// ?x=X&y=Y at one screen pixel per picture pixel, pixel (X, Y) of the picture at the box's top left.
void WriteOpenSeadragonPage(const fs::path& site, const std::string& tileSource)
{
    fs::copy_file(OpenSeadragonScript(), site / "openseadragon.min.js", fs::copy_options::overwrite_existing);
    WriteText(site / "osd.html",
              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
              "<style>html, body { margin: 0; background: #fff; } #vue { width: 400px; height: 300px; }</style>\n"
              "</head><body><div id=\"vue\"></div>\n"
              "<script src=\"openseadragon.min.js\"></script>\n<script>\n"
              "OpenSeadragon.CanvasDrawer.prototype.minimumOverlapRequired = function () { return false; };\n"
              "var query = new URLSearchParams(window.location.search);\n"
              "var viewer = OpenSeadragon({ id: 'vue', tileSources: " +
                  tileSource +
                  ", drawer: 'canvas',\n"
                  "  animationTime: 0, blendTime: 0, immediateRender: true, showNavigationControl: false,\n"
                  "  maxZoomPixelRatio: 1 });\n"
                  "viewer.addHandler('open', function () {\n"
                  "  if (query.has('double'))\n"
                  "    viewer.viewport.zoomTo(viewer.viewport.getHomeZoom() * 2, null, true);\n"
                  "  if (!query.has('x')) return;\n"
                  "  viewer.viewport.fitBounds(viewer.viewport.imageToViewportRectangle(\n"
                  "    +query.get('x'), +query.get('y'), 400, 300), true);\n"
                  "});\n"
                  "</script></body></html>\n");
}

// A page carrelix-cli wrote (index.html and its address's end), inside an iframe of the box's size.
void WriteFramePage(const fs::path& site, const std::string& hash)
{
    WriteText(site / "cadre.html",
              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
              "<style>html, body { margin: 0; background: #fff; } iframe { border: 0; display: block; }</style>\n"
              "</head><body><iframe src=\"index.html" +
                  hash + "\" width=\"400\" height=\"300\"></iframe></body></html>\n");
}

// The box of a screenshot kept for a person to look at (the README shows one), as an RGB PNG in
// the build folder's viewer-screenshots.
void KeepBox(const TRawImage& shot, const std::string& name)
{
    Imaging::TPngImage box(Imaging::COLOR_RGB, 8, BoxWidth, BoxHeight);
    for (int y = 0; y < BoxHeight; ++y) {
        std::uint8_t* row = box.Scanline(y);
        for (int x = 0; x < BoxWidth; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + 2 - c] = std::uint8_t(shot.At(x, y, std::min(c, shot.Channels - 1)));
    }
    fs::create_directories(CARRELIX_VIEWER_SCREENSHOTS);
    box.SaveToFile(fs::path(CARRELIX_VIEWER_SCREENSHOTS) / name);
}

// Leaflet-IIIF 3.0.0 (npm, MIT licence), fetched once with npm into the build folder's
// viewer-deps and checked against the checksum of its published package; empty, with the
// reason in `why`, when it cannot be had (no npm, no network).
fs::path LeafletIiifScript(std::string& why)
{
    const fs::path deps = CARRELIX_VIEWER_DEPS;
    const fs::path folder = deps / "leaflet-iiif-3.0.0";
    const fs::path script = folder / "package" / "leaflet-iiif.js";
    if (fs::exists(script))
        return script;
    // Fetched into a folder of this process, then renamed: tests run side by side.
    const fs::path fetching = deps / ("leaflet-iiif." + std::to_string(::getpid()));
    fs::remove_all(fetching);
    fs::create_directories(fetching);
    const std::string command =
        "cd " + Quoted(fetching.string()) + " && timeout " + std::to_string(NpmSeconds) +
        " npm pack --silent leaflet-iiif@3.0.0 >npm.log 2>&1 && echo "
        "'9ec371bee2f6f6ea07699117091bb58200c5a1ae6ce575a2c258906df29a409c  leaflet-iiif-3.0.0.tgz' | "
        "sha256sum --check --quiet >>npm.log 2>&1 && tar xzf leaflet-iiif-3.0.0.tgz >>npm.log 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(fetching / "package" / "leaflet-iiif.js")) {
        why = "npm could not fetch leaflet-iiif 3.0.0 (apt-get install npm; network): " +
              LastLines(fetching / "npm.log", 5);
        return {};
    }
    std::error_code error;
    fs::rename(fetching, folder, error);   // another test may have been first: its copy is the same
    fs::remove_all(fetching, error);
    return script;
}

// A file's text.
std::string ReadText(const fs::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// Where Debian's libjs-leaflet puts Leaflet.
const fs::path SystemLeaflet = "/usr/share/javascript/leaflet";

// A page of the test holding Leaflet-IIIF in the box, opening the info.json at infoAddress (as
// it says on its own, at its first view); ?z=Z&x=X&y=Y then shows zoom Z centred on pixel
// (X, Y) of the picture at that zoom.
void WriteLeafletIiifPage(const fs::path& site, const fs::path& script, const std::string& infoAddress)
{
    for (const char* file : {"leaflet.js", "leaflet.css"})
        fs::copy_file(SystemLeaflet / file, site / file, fs::copy_options::overwrite_existing);
    fs::copy_file(script, site / "leaflet-iiif.js", fs::copy_options::overwrite_existing);
    WriteText(site / "liiif.html",
              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<link rel=\"stylesheet\" href=\"leaflet.css\">\n"
              "<style>html, body { margin: 0; background: #fff; } #vue { width: 400px; height: 300px; "
              "background: #fff; }</style>\n"
              "</head><body><div id=\"vue\"></div>\n"
              "<script src=\"leaflet.js\"></script>\n<script src=\"leaflet-iiif.js\"></script>\n<script>\n"
              "var query = new URLSearchParams(window.location.search);\n"
              "var carte = L.map('vue', { crs: L.CRS.Simple, center: [0, 0], zoom: 0, fadeAnimation: false,\n"
              "  zoomAnimation: false, attributionControl: false });\n"
              "var couche = L.tileLayer.iiif(" +
                  Quoted(infoAddress) +
                  ", { tileFormat: 'png' }).addTo(carte);\n"
                  "couche._infoPromise.then(function () {\n"
                  "  if (query.has('z'))   // after the layer's own first view, which follows the info\n"
                  "    setTimeout(function () {\n"
                  "      carte.setView(carte.unproject([+query.get('x'), +query.get('y')], +query.get('z')), "
                  "+query.get('z'), { animate: false });\n"
                  "    }, 100);\n"
                  "});\n"
                  "</script></body></html>\n");
}

// Leaflet's zoom buttons, at the map's top left.
bool LeafletButtons(int x, int y)
{
    return x < 50 && y < 80;
}

// OpenSeadragon's buttons, at the viewer's top left.
bool OpenSeadragonButtons(int x, int y)
{
    return x < 140 && y < 40;
}

} // namespace

// OpenSeadragon, in the test's page, opens what each layout gives it to open, served from the
// pyramid's folder, at home, twice and fully zoomed in, asking only for tiles the descriptor
// promises: the .dzi; IIIF 3's and 2.1's IMAGE/info.json (its relative id resolves to the
// folder beside the page); Zoomify's folder through OpenSeadragon's own Zoomify reader (told
// the tiles' format, which the XML does not name).
namespace {

struct TOpenedLayout {
    std::string Layout;
    fs::path Descriptor;      // relative to the folder served
    std::string TileSource;   // what the page hands to OpenSeadragon
};

void PrintTo(const TOpenedLayout& opened, std::ostream* out)
{
    *out << opened.Layout;
}

class OpenSeadragonOpens : public ViewerTest, public testing::WithParamInterface<TOpenedLayout> {};

} // namespace

TEST_P(OpenSeadragonOpens, ThePyramidAtHomeTwiceAndFullyZoomedIn)
{
    MakePyramid({"--pyramide", GetParam().Layout, "--taches", "2"});
    ASSERT_TRUE(fs::exists(Site() / GetParam().Descriptor));
    WriteOpenSeadragonPage(Site(), GetParam().TileSource);
    Serve();
    ExpectHomeDoubleAndFullViews("osd.html", "osd.html?double", "osd.html?x=200&y=150");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OpenSeadragonOpens,
    testing::Values(TOpenedLayout{"dzi", "kodim23.dzi", "'kodim23.dzi'"},
                    TOpenedLayout{"iiif", "kodim23/info.json", "'kodim23/info.json'"},
                    TOpenedLayout{"iiif2", "kodim23/info.json", "'kodim23/info.json'"},
                    TOpenedLayout{"zoomify", "kodim23/ImageProperties.xml",
                                  "{ type: 'zoomifytileservice', width: 768, height: 512, tileSize: 256, "
                                  "tilesUrl: 'kodim23/', fileFormat: 'png' }"}),
    [](const testing::TestParamInfo<TOpenedLayout>& opened) { return opened.param.Layout; });

// The page carrelix-cli writes with --visionneuse, with its own copy of OpenSeadragon: the whole
// picture at first, then level 10 (the picture at its own size) centred on pixel (400, 300),
// pixels from (200, 150) at the box's top left, and level 9 (half) centred on pixel (384, 256),
// the picture's centre: half its size, centred in the box.
TEST_F(ViewerTest, DeepZoomViewerPageShowsThePyramid)
{
    MakePyramid({"--pyramide", "dzi", "--visionneuse"});
    ASSERT_TRUE(fs::exists(Site() / "openseadragon" / "openseadragon.min.js"));
    Serve();
    ExpectViews({{"index.html", Fitted(), HomeThreshold},
                 {"index.html#10/400/300", FromPixel(200, 150), FullZoomThreshold},
                 {"index.html#9/384/256", {200 - 192, 150 - 128, 384, 256}, HomeThreshold}},
                OpenSeadragonButtons);
}

// 768 x 512 in tiles of 256: levels 0 (192 x 128) to 2. The first view is the largest whole
// level that fits the box: level 1, 384 x 256, centred.
TEST_F(ViewerTest, LeafletPageShowsTheXyzPyramidScaledAtItsHomeView)
{
    MakePyramid({"--pyramide", "xyz", "--visionneuse", "--taches", "2"});
    ASSERT_TRUE(fs::exists(Site() / "index.html"));
    ASSERT_TRUE(fs::exists(Site() / "leaflet" / "leaflet.js"));
    Serve();
    ExpectViews({{"index.html", HalfSizeCentred, HomeThreshold, "pyramide-leaflet.png"}}, LeafletButtons);
}

// Level 2 (the picture) centred on pixel (456, 406): the box shows pixels from (256, 256) on,
// across tile borders.
TEST_F(ViewerTest, LeafletPageZoomedFullyInShowsTheSourcePixels)
{
    MakePyramid({"--pyramide", "xyz", "--visionneuse"});
    Serve();
    ExpectViews({{"index.html#2/456/406", FromPixel(256, 256), FullZoomThreshold}}, LeafletButtons);
}

// The page carrelix-cli writes for a Zoomify pyramid, at home and at the picture's own size.
TEST_F(ViewerTest, ZoomifyViewerPageShowsThePyramid)
{
    MakePyramid({"--pyramide", "zoomify", "--visionneuse"});
    Serve();
    ExpectViews({{"index.html", Fitted(), EnlargedTilesThreshold},
                 {"index.html#2/400/300", FromPixel(200, 150), EnlargedTilesThreshold}},
                OpenSeadragonButtons);
}

// Google: the Leaflet page carrelix-cli writes, at home (level 1, 384 x 256) and at level 2.
TEST_F(ViewerTest, LeafletPageShowsTheGooglePyramid)
{
    MakePyramid({"--pyramide", "google", "--visionneuse"});
    ASSERT_TRUE(fs::exists(Site() / "kodim23" / "0" / "0" / "0.png"));
    Serve();
    ExpectViews({{"index.html", HalfSizeCentred, HomeThreshold},
                 {"index.html#2/456/406", FromPixel(256, 256), FullZoomThreshold}},
                LeafletButtons);
}

// A picture that fits in one tile: OpenSeadragon asks IIIF 3 for full/max and IIIF 2 for
// full/full, names written beside the tile's own.
TEST_F(ViewerTest, OpenSeadragonOpensAIiifPictureInOneTile)
{
    for (const std::string version : {"iiif", "iiif2"}) {
        SCOPED_TRACE(version);
        fs::remove_all(Site());
        MakePyramid({"--pyramide", version, "--taille", "1024"});
        WriteOpenSeadragonPage(Site(), "'kodim23/info.json'");
        Serve();
        ExpectViews({{"osd.html", Fitted(), HomeThreshold}});
    }
}

// A second IIIF client, Leaflet-IIIF, on the IIIF 3 pyramid served with its address: its first
// view is zoom 0 (the level of 384 x 256 in one tile, asked as 0,0,768,512/384,256), then zoom 1
// (the picture, two tiles) centred on pixel (456, 406).
TEST_F(ViewerTest, LeafletIiifOpensTheIiifPyramid)
{
    if (!fs::exists(SystemLeaflet / "leaflet.js"))
        GTEST_SKIP() << "Leaflet is not installed (apt-get install libjs-leaflet)";
    std::string why;
    const fs::path script = LeafletIiifScript(why);
    if (script.empty())
        GTEST_SKIP() << why;
    MakePyramid({"--pyramide", "iiif"});
    const TLocalServer& server = Serve();
    WriteLeafletIiifPage(Site(), script, server.Address("kodim23/info.json"));
    ExpectViews({{"liiif.html", HalfSizeCentred, HomeThreshold},
                 {"liiif.html?z=1&x=456&y=406", FromPixel(256, 256), FullZoomThreshold}},
                LeafletButtons);
}

// The IIIF viewer page carrelix-cli writes (its relative id resolved against the page), at home
// and at the picture's own size.
TEST_F(ViewerTest, IiifViewerPageShowsThePyramid)
{
    MakePyramid({"--pyramide", "iiif", "--visionneuse", "--adresse", "https://exemple.org/images"});
    EXPECT_NE(ReadText(Site() / "kodim23" / "info.json").find("\"id\": \"https://exemple.org/images/kodim23\""),
              std::string::npos);
    Serve();
    ExpectViews({{"index.html", Fitted(), EnlargedTilesThreshold},
                 {"index.html#1/400/300", FromPixel(200, 150), EnlargedTilesThreshold}},
                OpenSeadragonButtons);
}

// A Deep Zoom pyramid cut short (--profondeur case: levels 8 to 10 of 768 x 512 in tiles of
// 254): the page tells OpenSeadragon its levels, which then asks for none below level 8.
TEST_F(ViewerTest, DeepZoomPageOfAShallowPyramidAsksOnlyForItsLevels)
{
    MakePyramid({"--pyramide", "dzi", "--profondeur", "case", "--visionneuse"});
    ASSERT_FALSE(fs::exists(Site() / "kodim23_files" / "7"));
    ASSERT_TRUE(fs::exists(Site() / "kodim23_files" / "8" / "0_0.png"));
    Serve();
    ExpectViews({{"index.html", Fitted(), HomeThreshold},
                 {"index.html#10/400/300", FromPixel(200, 150), FullZoomThreshold}},
                OpenSeadragonButtons);
}

// JPEG tiles (quality 85) in OpenSeadragon: the descriptor's Format="jpg" makes it ask for the
// .jpg files. At the home view the picture scaled down hides most of JPEG's small errors: the
// bound is the PNG pyramid's and one more level for them.
TEST_F(ViewerTest, OpenSeadragonShowsAJpegDeepZoomPyramidAtItsHomeView)
{
    MakePyramid({"--pyramide", "dzi", "--format", "jpeg", "--taches", "2"});
    ASSERT_TRUE(fs::exists(Site() / "kodim23_files" / "0" / "0_0.jpg"));
    WriteOpenSeadragonPage(Site(), "'kodim23.dzi'");
    Serve();
    ExpectViews({{"osd.html", Fitted(), HomeThreshold + 1}});
}

// Lossless WebP tiles on the x/y/z page carrelix-cli wrote: zoomed fully in, the source's pixels
// exactly, as with PNG tiles.
TEST_F(ViewerTest, LeafletPageShowsAWebpXyzPyramidsPixelsZoomedFullyIn)
{
    MakePyramid({"--pyramide", "xyz", "--format", "webp", "--visionneuse", "--taches", "2"});
    ASSERT_TRUE(fs::exists(Site() / "2" / "1" / "1.webp"));
    Serve();
    ExpectViews({{"index.html#2/456/406", FromPixel(256, 256), FullZoomThreshold}}, LeafletButtons);
}
