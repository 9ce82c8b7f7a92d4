// The image object: defaults, settings, header access, clearing, and the error kinds with
// their French texts.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>

using namespace Imaging;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::PngBuilder;

namespace {

// One error kind E with the message the component raises it with, and the text a person
// reads, written out here once.
template <class E>
struct TErrorRow {
    // Passed to RaiseError as the message to raise with.
    std::string_view Message;
    // The full French string that the raised error must carry.
    const char* Text;
};

// E cannot be deduced from the arguments and must be named, as in Row<EPngError>(...). The
// function is constexpr so the rows can form a constexpr tuple.
template <class E>
constexpr TErrorRow<E> Row(std::string_view message, const char* text)
{
    return {message, text};
}

// Maps a row type back to its error kind. Only TErrorRow<E> has a specialisation, so any other
// type fails to compile.
template <class Row>
struct TKindOfRow;
template <class E>
struct TKindOfRow<TErrorRow<E>> {
    using Kind = E;
};

template <class E, class... Others>
constexpr bool Among()
{
    // A fold over ||: true when E is one of Others, and false for an empty list.
    return (std::is_same_v<E, Others> || ...);
}

// Every kind the component declares has rows, and every row is of a declared kind.
template <class... Kinds, class... Rows>
constexpr bool RowsCoverExactly(TErrorKindList<Kinds...>, const std::tuple<Rows...>&)
{
    // Both directions are checked: each declared kind has at least one row, and each row's kind is
    // declared. Duplicates pass, as EPngError has four rows, one per message.
    return (Among<Kinds, typename TKindOfRow<Rows>::Kind...>() && ...) &&
           (Among<typename TKindOfRow<Rows>::Kind, Kinds...>() && ...);
}

} // namespace

TEST(TPngImage, NewImageHasTheDefaults)
{
    TPngImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_FALSE(image.HeaderPresent());
    EXPECT_EQ(image.Version(), "1.564");
    EXPECT_EQ(image.Filters(), (TFilters{TFilter::pfSub}));
    EXPECT_EQ(image.CompressionLevel(), 7);
    EXPECT_EQ(image.MaxIdatSize(), 65535);
    EXPECT_EQ(image.InterlaceMethod(), TInterlaceMethod::imNone);
    // There is no store yet, so the canvas has no device context.
    EXPECT_EQ(image.Canvas().Handle(), nullptr);
}

TEST(TPngImage, MaxIdatSizeBelowTheMinimumIsRaisedToIt)
{
    // 65535 is the floor. Anything below it, including 0 and negative values, is stored as 65535,
    // and larger values are kept.
    const struct {
        std::int32_t Value, Stored;
    } cases[] = {{1000, 65535}, {-5, 65535}, {0, 65535}, {65535, 65535}, {65536, 65536}, {100000, 100000}};
    for (const auto& row : cases) {
        TPngImage image;
        image.SetMaxIdatSize(row.Value);
        EXPECT_EQ(image.MaxIdatSize(), row.Stored) << row.Value;
    }
}

TEST(TPngImage, HeaderOfAnImageWithoutOneRaisesWithItsText)
{
    TPngImage image;
    // Header() on an image without a header raises instead of returning an empty one.
    ExpectThrowWithMessage<EPNGHeaderNotPresent>(
        [&] { image.Header(); }, "Cette opération n'est pas valide car l'image actuelle ne contient pas de header valide.");
}

TEST(TPngImage, ClearChunksEmptiesTheImageAndResetsTheGammaTables)
{
    TPngImage image;
    // gAMA 100000 (gamma 1.0) changes the tables, giving GammaTable[1] = 21, so the reset
    // afterwards can be seen.
    Platform::TMemoryStream stream(PngBuilder()
                                       .IHDR(1, 1, 8, COLOR_RGB)
                                       .Chunk("gAMA", TestSupport::BigEndian32(100000))
                                       .IDAT({0, 1, 2, 3})
                                       .IEND()
                                       .Bytes());
    image.LoadFromStream(stream);
    // The test stops here if the tables did not change, since the identity check below would then
    // prove nothing.
    ASSERT_EQ(image.GammaTable[1], 21);

    image.ClearChunks();

    // Clearing drops every chunk, the header included, so the image is back in the state of a new
    // one.
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_FALSE(image.HeaderPresent());
    EXPECT_EQ(image.Canvas().Handle(), nullptr) << "the store and its context are gone";
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(image.GammaTable[std::size_t(i)], i);
        EXPECT_EQ(image.InverseGamma[std::size_t(i)], i);
    }
}

TEST(TPngImage, EveryErrorKindCarriesItsFrenchText)
{
    // Each row pairs a kind, the message constant it is raised with, and its expected French text.
    // The kind is carried only in the row's type.
    static constexpr std::tuple rows{
    Row<EPngError>(Messages::EPngErrorCritical,
        "Le programme a essayé d'ajouter un morceau critique existant à l'image actuelle, ce qui n'est pas autorisé."),
    Row<EPngError>(Messages::EPngErrorInvalidImage,
        "Il n'est pas permis d'ajouter un nouveau morceau car l'image actuelle est invalide."),
    Row<EPngError>(Messages::EPngErrorNotCompatible,
        "Ce morceau doit être compatible pour être assigné."),
    Row<EPngError>(Messages::EPngErrorNoPaletteEntry,
        "Il n'y a aucune entrée pour cette palette."),
    Row<EPngUnexpectedEnd>(Messages::EPngUnexpectedEnd,
        "Cette image \"Portable Network Graphics\" est invalide car le décodeur est arrivé à une fin de fichier non attendue."),
    Row<EPngInvalidCRC>(Messages::EPngInvalidCRC,
        "Cette image \"Portable Network Graphics\" n'est pas valide car elle contient des données invalides (erreur crc)"),
    Row<EPngInvalidIHDR>(Messages::EPngInvalidIHDR,
        "Cette image \"Portable Network Graphics\" n'a pu être chargée car l'une de ses principale donnée (ihdr) doit être corrompue"),
    Row<EPNGMissingMultipleIDAT>(Messages::EPNGMissingMultipleIDAT,
        "Cette image \"Portable Network Graphics\" est invalide car elle contient des parties d'image manquantes."),
    Row<EPNGZLIBError>(Messages::EPNGZLIBError,
        "Impossible de décompresser l'image car elle contient des données compressées invalides.\r\n Description: "),
    Row<EPNGInvalidPalette>(Messages::EPNGInvalidPalette,
        "L'image \"Portable Network Graphics\" contient une palette invalide."),
    Row<EPNGInvalidFileHeader>(Messages::EPNGInvalidFileHeader,
        "Le fichier lu n'est pas une image PNG (Portable Network Graphics) valide car il contient un en-tête non valide. Il est possible que ce fichier soit endommagé, essayez de l'obtenir à nouveau"),
    Row<EPNGIHDRNotFirst>(Messages::EPNGIHDRNotFirst,
        "Cette image \"Portable Network Graphics\" n'est pas supportée ou doit être invalide.\r\n(la partie IHDR n'est pas la première)"),
    Row<EPNGSizeExceeds>(Messages::EPNGSizeExceeds,
        "Cette image PNG (Portable Network Graphics) n'est pas supportée car sa largeur ou sa hauteur dépasse la taille maximale de 65535."),
    Row<EPNGUnknownCriticalChunk>(Messages::EPNGUnknownCriticalChunk,
        "Cette image \"Portable Network Graphics\" contient une partie critique inconnue qui n' pu être décodée."),
    Row<EPNGUnknownCompression>(Messages::EPNGUnknownCompression,
        "Cette image \"Portable Network Graphics\" est encodée à l'aide d'un schémas de compression inconnu qui ne peut être décodé."),
    Row<EPNGUnknownInterlace>(Messages::EPNGUnknownInterlace,
        "Cette image \"Portable Network Graphics\" utilise un schémas d'entrelacement inconnu qui ne peut être décodé."),
    Row<EPNGUnknownColorType>(Messages::EPNGUnknownColorType,
        "Cette image PNG (Portable Network Graphics) utilise un type de couleur inconnu n'ayant pas pu être décodé."),
    Row<EPNGInvalidBitDepth>(Messages::EPNGInvalidBitDepth,
        "Impossible de charger l'imaget PNG (Portable Network Graphics) car elle utilise des paramètres de profondeur de couleur incorrects."),
    Row<EPNGNoImageData>(Messages::EPNGNoImageData,
        "Cette image \"Portable Network Graphics\" ne contient pas de données."),
    Row<EPNGHeaderNotPresent>(Messages::EPNGHeaderNotPresent,
        "Cette opération n'est pas valide car l'image actuelle ne contient pas de header valide."),
    Row<EPNGInvalidSpec>(Messages::EPNGInvalidSpec,
        "Impossible de créer le format PNG (Portable Network Graphics) car des paramètres de type d'image incorrects ont été fournis."),
    Row<EPNGCannotChangeTransparent>(Messages::EPNGCannotChangeTransparent,
        "Définir le bit de transparence n'est pas permis pour des images png qui contiennent une valeur alpha pour chaque pixel (COLOR_RGBALPHA et COLOR_GRAYSCALEALPHA)"),
    Row<EPNGInvalidNewSize>(Messages::EPNGInvalidNewSize,
        "La nouvelle taille fournie pour le redimensionnement de l'image est incorrecte."),
    Row<EPNGCouldNotLoadResource>(Messages::EPNGCouldNotLoadResource,
        "L'image png n'a pu être chargée depuis l'ID ressource."),
    Row<EPNGOutMemory>(Messages::EPNGOutMemory,
        "Certaines opérations n'ont pu être effectuée car le système n'a plus de ressources. Fermez quelques fenêtres et essayez à nouveau."),
    };
    // Checked where the list of kinds is declared: a new kind without its row does not compile.
    static_assert(RowsCoverExactly(TPngErrorKinds{}, rows));
    // std::apply expands the tuple into a pack, and the comma fold below runs expect once per row,
    // in order.
    std::apply(
        [](const auto&... row) {
            // The kind is taken from the row's type, so each call raises and catches its own
            // exception class.
            const auto expect = [](const auto& one) {
                using E = typename TKindOfRow<std::remove_cvref_t<decltype(one)>>::Kind;
                // typeid names are implementation-defined and may be mangled; here they only label
                // the trace.
                SCOPED_TRACE(std::string(typeid(E).name()) + ": " + one.Text);
                // RaiseError<E> must throw an E that carries the given text.
                ExpectThrowWithMessage<E>([&] { RaiseError<E>(one.Message); }, one.Text);
            };
            (expect(row), ...);
        },
        rows);
}

// The error kinds are separate classes: a handler for one never catches another.
TEST(TPngImage, ErrorKindsAreNotDerivedFromTheGeneralKind)
{
    // The EPngError handler comes first, so if EPngInvalidCRC derived from it, that handler would
    // catch it and fail the test.
    try {
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);
    } catch (const EPngError&) {
        ADD_FAILURE() << "EPngInvalidCRC caught as EPngError";
    } catch (const Platform::Exception& error) {
        // The general platform handler catches it instead, and the dynamic type must be exactly
        // EPngInvalidCRC.
        EXPECT_EQ(typeid(error), typeid(EPngInvalidCRC));
    }
}
