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
    // Its first bytes (up to 24), as read to find the size; empty when it could not be read.
    const std::string& Head() const { return fHead; }
    // Whether it is a regular file, read by its name.
    bool RegularFile() const { return fRegular; }

private:
    void Feed(int source, std::string head);

    std::string fPath;
    std::optional<TPictureSize> fSize;
    std::string fHead;
    bool fRegular = false;
    int fReadEnd = -1;    // the pipe the cut reads, kept open until it has opened it
    int fStop[2] = {-1, -1};   // written by the destructor: the copy stops waiting for input
    int fOwnedSource = -1;     // a pipe opened by name here; closed at the end
    std::thread fFeeder;
};

// What the command line can add to the reading error of a picture from what it saw of the
// input: that it is no PNG file at all (and what it is: a JPEG, GIF, WebP... picture), or, for
// a regular file, that it ends before a PNG file's end. Empty when it has nothing to add.
std::string InputRemark(const TPictureInput& input, const std::string& argument);

// The size in a PNG file's first 24 bytes (signature, then the header chunk's length, type,
// width and height); none when they are not those of a PNG file.
std::optional<TPictureSize> SizeFromHead(const std::string& head);

} // namespace CarrelixCli
