// Every text of the PNG component that a person can see, in French, UTF-8.
#pragma once

#include <string_view>

namespace Imaging::Messages {

inline constexpr std::string_view EPngErrorCritical =
    "Le programme a essayé d'ajouter un morceau critique existant à l'image actuelle, ce qui n'est pas autorisé.";
inline constexpr std::string_view EPngErrorInvalidImage =
    "Il n'est pas permis d'ajouter un nouveau morceau car l'image actuelle est invalide.";
inline constexpr std::string_view EPngErrorNotCompatible = "Ce morceau doit être compatible pour être assigné.";
inline constexpr std::string_view EPngErrorNoPaletteEntry = "Il n'y a aucune entrée pour cette palette.";
inline constexpr std::string_view EPngUnexpectedEnd =
    "Cette image \"Portable Network Graphics\" est invalide car le décodeur est arrivé à une fin de fichier non attendue.";
inline constexpr std::string_view EPngInvalidCRC =
    "Cette image \"Portable Network Graphics\" n'est pas valide car elle contient des données invalides (erreur crc)";
inline constexpr std::string_view EPngInvalidIHDR =
    "Cette image \"Portable Network Graphics\" n'a pu être chargée car l'une de ses principale donnée (ihdr) doit être corrompue";
inline constexpr std::string_view EPNGMissingMultipleIDAT =
    "Cette image \"Portable Network Graphics\" est invalide car elle contient des parties d'image manquantes.";
inline constexpr std::string_view EPNGZLIBError =
    "Impossible de décompresser l'image car elle contient des données compressées invalides.\r\n Description: ";
inline constexpr std::string_view EPNGInvalidPalette =
    "L'image \"Portable Network Graphics\" contient une palette invalide.";
inline constexpr std::string_view EPNGInvalidFileHeader =
    "Le fichier lu n'est pas une image PNG (Portable Network Graphics) valide car il contient un en-tête non valide. "
    "Il est possible que ce fichier soit endommagé, essayez de l'obtenir à nouveau";
inline constexpr std::string_view EPNGIHDRNotFirst =
    "Cette image \"Portable Network Graphics\" n'est pas supportée ou doit être invalide.\r\n"
    "(la partie IHDR n'est pas la première)";
inline constexpr std::string_view EPNGSizeExceeds =
    "Cette image PNG (Portable Network Graphics) n'est pas supportée car sa largeur ou sa hauteur dépasse la taille maximale de 65535.";
inline constexpr std::string_view EPNGUnknownCriticalChunk =
    "Cette image \"Portable Network Graphics\" contient une partie critique inconnue qui n' pu être décodée.";
inline constexpr std::string_view EPNGUnknownCompression =
    "Cette image \"Portable Network Graphics\" est encodée à l'aide d'un schémas de compression inconnu qui ne peut être décodé.";
inline constexpr std::string_view EPNGUnknownInterlace =
    "Cette image \"Portable Network Graphics\" utilise un schémas d'entrelacement inconnu qui ne peut être décodé.";
inline constexpr std::string_view EPNGUnknownColorType =
    "Cette image PNG (Portable Network Graphics) utilise un type de couleur inconnu n'ayant pas pu être décodé.";
inline constexpr std::string_view EPNGInvalidBitDepth =
    "Impossible de charger l'imaget PNG (Portable Network Graphics) car elle utilise des paramètres de profondeur de couleur incorrects.";
inline constexpr std::string_view EPNGNoImageData =
    "Cette image \"Portable Network Graphics\" ne contient pas de données.";
inline constexpr std::string_view EPNGHeaderNotPresent =
    "Cette opération n'est pas valide car l'image actuelle ne contient pas de header valide.";
inline constexpr std::string_view EPNGInvalidSpec =
    "Impossible de créer le format PNG (Portable Network Graphics) car des paramètres de type d'image incorrects ont été fournis.";
inline constexpr std::string_view EPNGCannotChangeTransparent =
    "Définir le bit de transparence n'est pas permis pour des images png qui contiennent une valeur alpha pour chaque pixel "
    "(COLOR_RGBALPHA et COLOR_GRAYSCALEALPHA)";
inline constexpr std::string_view EPNGInvalidNewSize =
    "La nouvelle taille fournie pour le redimensionnement de l'image est incorrecte.";
inline constexpr std::string_view EPNGCouldNotLoadResource = "L'image png n'a pu être chargée depuis l'ID ressource.";
inline constexpr std::string_view EPNGOutMemory =
    "Certaines opérations n'ont pu être effectuée car le système n'a plus de ressources. "
    "Fermez quelques fenêtres et essayez à nouveau.";

// Saving an image whose colour type and bit depth the encoder cannot write (the reader takes
// a few pairs, such as 16-bit palette indices, that PNG does not allow).
inline constexpr std::string_view EPNGInvalidBitDepthSave =
    "Impossible d'enregistrer l'image PNG (Portable Network Graphics) car elle utilise des paramètres de profondeur de couleur incorrects.";
// A text chunk whose data would reach 2 Gio, the largest length a PNG chunk can have.
inline constexpr std::string_view EPngErrorChunkTooLarge =
    "Impossible d'enregistrer l'image PNG (Portable Network Graphics) car un de ses textes est trop long : "
    "un morceau ne peut dépasser 2 Gio.";
// A chunk class registered by a program whose objects are not copied as objects of their own
// class (see RegisterChunk).
inline constexpr std::string_view EPngErrorChunkClassNotCopyable =
    "Cette classe de morceau ne peut pas être enregistrée car ses copies ne seraient pas de sa classe.";
// A stream of more chunks than an image keeps (MaxChunkCount): no real picture has so many.
inline constexpr std::string_view EPngErrorTooManyChunks =
    "Cette image \"Portable Network Graphics\" contient trop de morceaux pour être chargée : "
    "elle est sans doute endommagée.";
// Memory refused while the data of a chunk were read or prepared.
inline constexpr std::string_view OutOfMemoryChunkData =
    "Mémoire insuffisante pour les données d'un morceau de l'image PNG (Portable Network Graphics).";
// Why a compressed text stays empty when it inflates to more than the component keeps.
inline constexpr std::string_view InflatedTextTooLarge = "texte décompressé trop long";

// Texts of the decompressor's result codes, -6 to 2.
inline constexpr std::string_view ZLIBErrors[9] = {
    "incompatible version (-6)", "buffer error (-5)", "insufficient memory (-4)",
    "data error (-3)",           "stream error (-2)", "file error (-1)",
    "(0)",                       "stream end (1)",    "need dictionary (2)",
};

} // namespace Imaging::Messages
