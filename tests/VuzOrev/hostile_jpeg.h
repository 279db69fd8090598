// Progressive JPEG data written by hand, as hostile pages carry it: a
// declared size and scans, but no entropy data, so that libjpeg walks every
// block of the declared image in every scan and decodes a flat grey.
#pragma once

#include <string>

// A JFIF file of one component (grey), three (no subsampling) or four (taken
// for CMYK), of `precision` bits a sample; a DC scan of every component,
// then `ac_scans` scans of the first component's AC band.
std::string ProgressiveJpeg(int width, int height, int components, int ac_scans, int precision = 8);
