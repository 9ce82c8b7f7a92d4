/*
 * Writes a PNG whose rows arrive in bands. The constructor writes the signature, then each model
 * chunk ahead of the first IDAT, saving the header with the target height in place of the model's
 * own. WriteRows passes each band's rows to a TImageDataRowWriter and counts them. Finish checks
 * that exactly the promised height arrived, closes the image data and writes the model's later
 * non-IDAT chunks. fFirstAfter, set in the constructor, is where Finish picks up the chunk list,
 * so rows go between construction and Finish.
 */
#include "Imaging/PNGImage/PngRowWriter.h"

#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <new>
#include <stdexcept>

namespace Imaging {

TPngRowWriter::TPngRowWriter(Platform::TStream& stream, TPngImage& model, std::uint32_t height)
    : fStream(stream), fModel(model), fHeight(height)
{
    try {
        model.SetInterlaceMethod(TInterlaceMethod::imNone);
        TChunkIHDR& header = model.Header();
        fRows = std::make_unique<TImageDataRowWriter>(model, stream, std::int64_t(height));
        stream.WriteBuffer(PngSignature.data(), PngSignature.size());
        const TPNGList& chunks = model.Chunks();
        std::uint32_t i = 0;
        for (; i < chunks.Count() && !dynamic_cast<const TChunkIDAT*>(chunks.Item(i)); ++i) {
            TChunk& chunk = *chunks.Item(i);
            if (&chunk != &header) {
                chunk.SaveToStream(stream);
                continue;
            }
            // The header tells the picture's height, not the model's; the model keeps its own.
            const std::uint32_t own = header.Height();
            // The model's height is restored on both paths, so a failing save leaves it unchanged.
            header.SetHeight(height);
            try {
                header.SaveToStream(stream);
            } catch (...) {
                header.SetHeight(own);
                throw;
            }
            header.SetHeight(own);
        }
        // i is the first IDAT's index, or Count() without one. For chunks IHDR, PLTE, IDAT, IDAT,
        // IEND, i is 2 and Finish starts at 3, where its type test skips the second IDAT.
        fFirstAfter = i + 1;
    } catch (const std::bad_alloc&) {
        RaiseError<Platform::EOutOfMemory>(Messages::OutOfMemoryChunkData);
    }
}

TPngRowWriter::~TPngRowWriter() = default;

void TPngRowWriter::WriteRows(const TPngImage& band, int count)
{
    // Summed in 64 bits so the check cannot wrap: with height 100 and 98 rows written, a count of
    // 3 throws.
    if (count < 0 || std::uint64_t(fWritten) + std::uint64_t(count) > fHeight)
        throw std::logic_error("TPngRowWriter: more rows than the picture's height");
    fRows->WriteRows(band.Header(), count);
    fWritten += std::uint32_t(count);
}

void TPngRowWriter::Finish()
{
    if (fWritten != fHeight)
        throw std::logic_error("TPngRowWriter: fewer rows than the picture's height");
    fRows->Finish();
    const TPNGList& chunks = fModel.Chunks();
    for (std::uint32_t i = fFirstAfter; i < chunks.Count(); ++i)
        if (!dynamic_cast<const TChunkIDAT*>(chunks.Item(i)))
            chunks.Item(i)->SaveToStream(fStream);
}

} // namespace Imaging
