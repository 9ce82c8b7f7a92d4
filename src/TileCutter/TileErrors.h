// The faults of the tile core. Each derives directly from the platform's base error class and
// carries a French text from TileMessages.h.
#pragma once

#include "TileCutter/TileMessages.h"

#include "Platform/SysUtils.h"

#include <filesystem>
#include <string>
#include <utility>

namespace TileCutter {

// The source has no pixels (no header, or a width or height of 0).
class EEmptyImage : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// Fewer than one column or one row asked for.
class EInvalidGrid : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The image is narrower than the column count or lower than the row count.
class ETileTooSmall : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The output folder cannot be created (also: its name is taken by a file).
class EFolderError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// A tile file could not be written; no part of it is left on disk. Path and Reason: the file and
// why (empty where the error was raised with a text alone); Kept: how many tiles of the cut,
// in its order, were written before it.
class ETileWriteError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
    ETileWriteError(std::filesystem::path path, std::string reason, int kept = 0)
        : Platform::Exception(Messages::TileWriteFailed(path, reason) +
                              (kept > 0 ? std::string(" ").append(Messages::TilesKept(kept)) : std::string())),
          fPath(std::move(path)), fReason(std::move(reason)), fKept(kept)
    {
    }
    const std::filesystem::path& Path() const { return fPath; }
    const std::string& Reason() const { return fReason; }
    int Kept() const { return fKept; }

private:
    std::filesystem::path fPath;
    std::string fReason;
    int fKept = 0;
};

// Tiles of the size asked for are larger than the picture, so not one whole tile fits.
class ETileTooLarge : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The grid asked for has more tiles than one cut makes (MaxTiles).
class ETooManyTiles : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// A tile name model that cannot be used: a field it does not know, a name that would leave
// the output folder, or two tiles of the same name.
class ENameModelError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// A folder cut with a list of its tiles cannot be put back together: the list or a tile is
// missing, unreadable or does not agree with its neighbours.
class EAssembleError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The tiles cannot keep the picture's colour type exactly (see TKeptType).
class ETileTypeNotKept : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The picture to cut is one of the files the cut would write.
class EInputIsOutput : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The viewer page cannot be made: Leaflet is missing or cannot be copied.
class EViewerError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

} // namespace TileCutter
