// Decoding an image file into RGBA pixels through the platform's image
// source, for the test scene.
#pragma once

#include <string>
#include <vector>

struct LoadedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // width x height x 4, rows top first
};

// Fills `image`; on any failure logs the step and leaves it empty.
bool LoadImage(const std::string& path, LoadedImage& image);
// The same for a picture the application may leave out: a missing file
// leaves the image empty and is no error.
bool LoadOptionalImage(const std::string& path, LoadedImage& image);
