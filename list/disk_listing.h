// SPDX-License-Identifier: MIT
// The listing of what an image holds: a summary line, then for each disk
// its place, name, media type and whether it is disk A, and one line per
// track with its sector IDs in storage order.
#ifndef D88CUT_LIST_DISK_LISTING_H
#define D88CUT_LIST_DISK_LISTING_H

#include "d88_image.h"

// Prints the listing of an open image to standard output. False when a
// read of the image failed with an error of the system (see
// D88Image::fault()): the listing ends at the disk where it happened.
bool listImage(D88Image& image, const char* imagePath);

#endif
