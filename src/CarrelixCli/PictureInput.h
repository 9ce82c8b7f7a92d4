// The picture carrelix-cli cuts, looked at before the cut: its size from its header, so that the
// command line can speak of the grid before a pixel is read, also of a picture read once from a
// pipe or the standard input.
#pragma once

#include <optional>
#include <string>
#include <thread>

namespace CarrelixCli {

struct TPictureSize {
    int Width = 0;
    int Height = 0;
};

// A regular file is read twice: its header here, the whole by the cut. Anything that can only be
// read once (the standard input "-", a pipe) is handed to the cut through a pipe of its own: the
// bytes read here first, then the rest as it comes, copied by a thread that ends once the cut
// has closed its end.
class TPictureInput {
public:
    explicit TPictureInput(const std::string& argument);
    ~TPictureInput();
    TPictureInput(const TPictureInput&) = delete;
    TPictureInput& operator=(const TPictureInput&) = delete;

    // The file name the cut opens.
    const std::string& Path() const { return fPath; }
    // The width and height of its header; none when the input does not start as a PNG file
    // does (the cut then says what is wrong with it).
    const std::optional<TPictureSize>& Size() const { return fSize; }

private:
    void Feed(int source, std::string head);

    std::string fPath;
    std::optional<TPictureSize> fSize;
    int fReadEnd = -1;    // the pipe the cut reads, kept open until it has opened it
    int fStop[2] = {-1, -1};   // written by the destructor: the copy stops waiting for input
    int fOwnedSource = -1;     // a pipe opened by name here; closed at the end
    std::thread fFeeder;
};

// The size in a PNG file's first 24 bytes (signature, then the header chunk's length, type,
// width and height); none when they are not those of a PNG file.
std::optional<TPictureSize> SizeFromHead(const std::string& head);

} // namespace CarrelixCli
