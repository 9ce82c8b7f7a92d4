// Writes the big picture of the banded-cut benchmark: WIDTH x HEIGHT RGBA (default 20000 x
// 30000, 2.4 GB of samples), pixel (x, y) = (x & 255, x >> 8, y & 255, y >> 8), every row after
// the first filtered Up so that the file holds a few MB. Written row by row in little memory.
//
//   MakeTallPicture OUT.png [WIDTH HEIGHT]
#include "TallPicture.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 20000;
    const int height = argc == 4 ? std::atoi(argv[3]) : 30000;
    return TallPicture::Write(argv[1], width, height) ? 0 : 1;
}
