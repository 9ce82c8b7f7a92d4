// The command line's own French texts; the cut's texts come from TileCutter/TileMessages.h.
#pragma once

#include <string>
#include <string_view>

namespace CarrelixCli::Messages {

inline constexpr std::string_view Version = "carrelix-cli 1.0.0 (composant PNG ";

inline constexpr std::string_view Help =
    "Usage : carrelix-cli [OPTIONS] IMAGE\n"
    "Découpe l'image PNG IMAGE en une grille de cases et écrit chaque case dans un fichier PNG\n"
    "du dossier de sortie : 1.png, 2.png… colonne par colonne, de haut en bas.\n"
    "\n"
    "Options :\n"
    "  --colonnes N     nombre de colonnes, de 1 à 100 (par défaut 10)\n"
    "  --lignes M       nombre de lignes, de 1 à 100 (par défaut 8)\n"
    "  --dossier DIR    dossier de sortie, créé s'il n'existe pas (par défaut RESULTAT)\n"
    "  --taches J       nombre de tâches en parallèle, de 1 à 256 (par défaut : nombre de cœurs)\n"
    "  --niveau L       niveau de compression, de 0 à 9 (par défaut 7), le même dans\n"
    "                   les deux moteurs ; 0 écrit les données sans les compresser\n"
    "  --filtres LISTE  filtres de lignes permis, séparés par des virgules, parmi\n"
    "                   aucun, sub, up, moyenne, paeth (par défaut sub)\n"
    "  --moteur M       compresseur des données d'image : libdeflate (par défaut, plus\n"
    "                   rapide) ou zlib (celui de la fenêtre) ; les pixels sont les mêmes.\n"
    "                   Une case dont les lignes filtrées et leur forme compressée\n"
    "                   dépassent 64 Mio est compressée par zlib\n"
    "  --strategie S    stratégie de zlib : defaut (par défaut) ou filtree. libdeflate\n"
    "                   n'a pas de stratégie : avec --moteur libdeflate, elle ne vaut\n"
    "                   que pour les cases compressées par zlib (plus de 64 Mio)\n"
    "  --bords          garde les bords : la dernière colonne et la dernière ligne de cases\n"
    "                   s'élargissent jusqu'au bord de l'image, aucun pixel n'est perdu\n"
    "  --pyramide TYPE  écrit, au lieu de la grille, une pyramide zoomable pour le web : chaque\n"
    "                   niveau est la moitié du suivant, jusqu'à l'image entière. TYPE dzi\n"
    "                   (Deep Zoom, pour OpenSeadragon) : IMAGE.dzi et IMAGE_files/N/C_L.png ;\n"
    "                   TYPE xyz (Leaflet, cartes) : z/x/y.png, cases carrées complétées\n"
    "                   de pixels transparents au bord de l'image\n"
    "  --taille N       avec --pyramide : côté des cases en pixels (par défaut 254 en dzi,\n"
    "                   256 en xyz)\n"
    "  --chevauchement N  avec --pyramide dzi : pixels de chaque voisine que reprend une case\n"
    "                   (par défaut 1)\n"
    "  --visionneuse    avec --pyramide xyz : écrit aussi index.html, qui montre l'image\n"
    "                   zoomable avec Leaflet, sans réseau (paquet libjs-leaflet)\n"
    "  --help           affiche cette aide et quitte\n"
    "  --version        affiche la version et quitte\n"
    "\n"
    "Codes de sortie : 0 réussite, 1 erreur pendant le découpage, 2 arguments incorrects.\n";

inline constexpr std::string_view SeeHelp = "Essayez « carrelix-cli --help » pour plus d'informations.";

inline std::string UsageError(const std::string& reason)
{
    return "carrelix-cli : " + reason;
}
inline std::string UnknownOption(const std::string& option) { return "option inconnue « " + option + " »"; }
inline std::string MissingValue(const std::string& option) { return "l'option « " + option + " » attend une valeur"; }
inline std::string BadNumber(const std::string& option, const std::string& value, int low, int high)
{
    return "valeur incorrecte « " + value + " » pour « " + option + " » : un nombre entier de " +
           std::to_string(low) + " à " + std::to_string(high) + " est attendu";
}
inline std::string BadFilter(const std::string& value)
{
    return "filtre inconnu « " + value + " » : les filtres sont aucun, sub, up, moyenne et paeth";
}
inline constexpr std::string_view NoFilter = "la liste des filtres est vide";
inline std::string BadEngine(const std::string& value)
{
    return "moteur inconnu « " + value + " » : les moteurs sont libdeflate et zlib";
}
inline constexpr std::string_view NoLibdeflate = "le moteur libdeflate n'est pas disponible dans cette version";
inline std::string BadStrategy(const std::string& value)
{
    return "stratégie inconnue « " + value + " » : les stratégies sont defaut et filtree";
}
inline std::string BadPyramid(const std::string& value)
{
    return "type de pyramide inconnu « " + value + " » : les types sont dzi et xyz";
}
inline constexpr std::string_view PyramidWithGrid =
    "« --colonnes » et « --lignes » ne vont pas avec « --pyramide » : ses cases ont « --taille » pixels de côté";
inline constexpr std::string_view ViewerNeedsXyz = "« --visionneuse » va avec « --pyramide xyz »";
inline constexpr std::string_view XyzWithOverlap = "les cases d'une pyramide xyz ne se chevauchent pas";
inline constexpr std::string_view SizeNeedsPyramid = "« --taille » et « --chevauchement » vont avec « --pyramide »";
inline constexpr std::string_view MissingImage = "aucune image indiquée";
inline std::string ExtraImage(const std::string& value) { return "une seule image est attendue (en trop : « " + value + " »)"; }
inline constexpr std::string_view EmptyFolder = "le nom du dossier est vide";
inline constexpr std::string_view OutOfMemory = "Erreur ! Mémoire insuffisante.";
inline std::string Unexpected(const std::string& what) { return "Erreur ! " + what; }

} // namespace CarrelixCli::Messages
