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
