/*
 * Decides, before any window exists, what the window program does from its arguments and
 * environment. Help or version text ends with code 0, an unknown option with code 2, and the first
 * plain argument becomes the picture to open. The display check runs only after every argument is
 * read, so --help and --version answer even without a display. DisplayAvailable tries the
 * QT_QPA_PLATFORM entries in order, and falls back to DISPLAY or WAYLAND_DISPLAY when that
 * variable is empty.
 */
#include "Carrelix/CommandLine.h"

#include "Imaging/PNGImage/PngImage.h"

#include <cstdlib>
#include <string_view>

namespace Carrelix {

namespace {

constexpr std::string_view Help =
    "Usage : carrelix [IMAGE]\n"
    "Ouvre la fenêtre de Carrelix, qui découpe une image PNG en une grille de petites images PNG.\n"
    "L'image IMAGE, si elle est donnée, est ouverte au démarrage. « Ouvrir une image PNG » choisit\n"
    "l'image ; le nombre de colonnes et de lignes se règle de 1 à 100 ; « Découper » écrit les\n"
    "cases dans le dossier RESULTAT du dossier courant, 1.png, 2.png… colonne par colonne.\n"
    "\n"
    "Options :\n"
    "  --help           affiche cette aide et quitte\n"
    "  --version        affiche la version et quitte\n"
    "\n"
    "Voir aussi : carrelix-cli(1), qui découpe sans fenêtre.\n";

constexpr std::string_view NoDisplay =
    "carrelix : aucun écran n'est disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini) : la fenêtre "
    "ne peut pas s'ouvrir. Pour découper sans fenêtre, utilisez carrelix-cli.\n";

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one are treated alike.
    return value ? value : "";
}

// One entry of QT_QPA_PLATFORM ("xcb", "wayland-egl", "offscreen:fontengine=freetype").
bool PlatformUsable(std::string_view entry)
{
    // Drops the options after ':', so "offscreen:fontengine=freetype" is judged as "offscreen"; an
    // empty entry, as in "xcb;;", is not usable.
    entry = entry.substr(0, entry.find(':'));
    if (entry.starts_with("xcb"))
        return !Environment("DISPLAY").empty();
    if (entry.starts_with("wayland"))
        return !Environment("WAYLAND_DISPLAY").empty();
    // offscreen, minimal, vnc, linuxfb, eglfs …: no display server to reach.
    return !entry.empty();
}

} // namespace

bool DisplayAvailable()
{
    const std::string platforms = Environment("QT_QPA_PLATFORM");
    if (platforms.empty())
        return !Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty();
    // A list separated by ';' is tried in order.
    std::string_view rest = platforms;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        if (PlatformUsable(rest.substr(0, end)))
            return true;
        // With no ';' left this was the last entry. For example, "wayland;xcb" with only DISPLAY
        // set fails on wayland, then succeeds on "xcb".
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

TStartRequest ReadCommandLine(int argc, const char* const argv[])
{
    TStartRequest request;
    for (int n = 1; n < argc; ++n) {
        const std::string_view argument = argv[n];
        if (argument == "--help" || argument == "-h") {
            request.ExitCode = 0;
            request.Output = Help;
            return request;
        }
        if (argument == "--version") {
            request.ExitCode = 0;
            // CARRELIX_VERSION must expand to a string literal, joined to its neighbours at
            // compile time.
            request.Output = "carrelix " CARRELIX_VERSION " (composant PNG " + Imaging::TPngImage::Version() + ")\n";
            return request;
        }
        // A lone "-" is not an option and is taken as a file name.
        if (argument.starts_with("--") || (argument.starts_with("-") && argument.size() > 1)) {
            request.ExitCode = 2;
            request.Error = "carrelix : option inconnue « " + std::string(argument) +
                            " »\nEssayez « carrelix --help » pour plus d'informations.\n";
            return request;
        }
        // Only the first plain argument is kept; later ones are ignored.
        if (request.StartFile.empty())
            request.StartFile = argument;
    }
    if (!DisplayAvailable()) {
        request.ExitCode = 1;
        request.Error = NoDisplay;
    }
    return request;
}

} // namespace Carrelix
