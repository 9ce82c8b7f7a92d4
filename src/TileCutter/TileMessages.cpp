#include "TileCutter/TileMessages.h"

namespace TileCutter::Messages {

namespace {

// "1 colonne", "10 colonnes": French plural of a counted noun.
std::string Counted(int count, std::string_view singular)
{
    std::string text = std::to_string(count) + " " + std::string(singular);
    if (count > 1 || count < -1)
        text += "s";
    return text;
}

} // namespace

std::string TileTooSmall(int width, int height, int columns, int rows)
{
    return "Erreur ! L'image (" + std::to_string(width) + " × " + std::to_string(height) +
           " pixels) est trop petite pour " + Counted(columns, "colonne") + " et " + Counted(rows, "ligne") +
           " : chaque case doit mesurer au moins 1 pixel de côté.";
}

std::string InvalidGrid(int columns, int rows)
{
    return "Erreur ! Il faut au moins 1 colonne et 1 ligne (demandé : " + Counted(columns, "colonne") + " et " +
           Counted(rows, "ligne") + ").";
}

std::string TileWriteFailed(const std::filesystem::path& path, const std::string& reason)
{
    return "Impossible d'écrire la case " + path.stem().string() + " (" + path.string() + ") : " + reason;
}

std::string FolderFailed(const std::filesystem::path& folder, const std::string& reason)
{
    return "Impossible de créer le dossier " + folder.string() + " : " + reason;
}

std::string TilesKept(int last)
{
    if (last < 1)
        return {};
    if (last == 1)
        return "La case 1 est écrite ; les suivantes ne le sont pas.";
    return "Les cases 1 à " + std::to_string(last) + " sont écrites ; les suivantes ne le sont pas.";
}

std::string InputIsATile(const std::filesystem::path& input, const std::filesystem::path& tile)
{
    return "Erreur ! L'image à découper (" + input.string() + ") serait remplacée par la case " +
           tile.stem().string() + " (" + tile.string() + ") : choisissez un autre dossier.";
}

std::string FewerWorkers(int started, int asked)
{
    return "Remarque : " + Counted(started, "tâche") + " au lieu de " + std::to_string(asked) +
           " (mémoire ou processus disponibles insuffisants) ; --taches permet d'en demander moins.";
}

std::string HeldWhole(std::uint64_t bytes, bool interlaced)
{
    const std::uint64_t megabytes = (bytes + (1u << 20) - 1) >> 20;
    return std::string("Remarque : ") +
           (interlaced ? "une image entrelacée se découpe entière" : "une seule ligne de cases tient toute l'image") +
           " : il faut environ " + std::to_string(megabytes) + " Mo de mémoire.";
}

std::string NoLeaflet(const std::filesystem::path& folder)
{
    return "Erreur ! La visionneuse a besoin de Leaflet, absent de ce système (" + folder.string() +
           ") : installez le paquet libjs-leaflet, ou faites la pyramide sans --visionneuse.";
}

std::string LeafletCopyFailed(const std::filesystem::path& folder, const std::string& reason)
{
    return "Impossible de copier Leaflet dans " + folder.string() + " : " + reason;
}

} // namespace TileCutter::Messages
