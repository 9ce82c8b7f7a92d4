// The choice of the inflater that reads the image data.
#pragma once

namespace Imaging {

// The inflater of the image data. ieIsal inflates with ISA-L's streaming inflater (about twice
// zlib's speed on photographs); ieZlib with zlib. Both read the stream as it comes, in bands and
// from pipes, and check the zlib header and the Adler-32 trailer. They give the same rows and the
// same errors: ISA-L inflates only streams that zlib reads with its usual window (anything else
// is read by zlib from the start), and wherever ISA-L meets anything but image data (a fault of
// the zlib stream, of the chunks, an early end), the image data are read again from their first
// byte with zlib, which then meets the fault exactly where a zlib reader does. A stream that
// cannot go back (a pipe) cannot be read again: there the fault raises the same error, but the
// rows stored before it may be fewer than zlib's.
enum class TInflateEngine { ieZlib, ieIsal };

} // namespace Imaging
