// The one checked way in for every image the program loads: the file is
// read whole, its header is checked for the format it claims, and only then
// are its bytes handed to that format's decoder (image_bmp, image_png,
// image_jpeg). The decoders trust their headers (huge sizes, offsets past
// the end); the checks refuse such files first, so a damaged picture is a
// clean load failure. Every failure also leaves one line on standard
// error naming the file and the reason in a user's words, so that a
// missing file can be told from a refused one.
//
// Every decoded picture follows the one colour key (colour_key.h): pixels
// are makecol() values of the current depth, so pure magenta is the mask
// colour and the loaders' light-magenta replacement finds its pixels
// whatever the file's colour type.
//
// State: none; the reader table is fixed. Limits: MAX_IMAGE_SIDE pixels a
// side, MAX_IMAGE_FILE_BYTES a file. Memory: the file's bytes and the
// picture, never more than a few times MAX_IMAGE_SIDE squared; when any of
// it cannot be had the load fails like any other.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <string>

#include "images/image_bytes.h"  // MAX_IMAGE_SIDE

// The picture formats the program reads; the count last, for tables by format.
enum ImageFormat { IMAGE_BMP, IMAGE_PNG, IMAGE_JPEG, IMAGE_FORMAT_COUNT };

// What the reader table says of a format, for messages and for callers
// that build or name such files; "" (an empty signature) for a value that is
// no format.
const char *image_format_name(ImageFormat format);         // "BMP", "PNG", "JPEG"
std::string image_format_signature(ImageFormat format);    // the bytes every such file starts with
const char *image_format_extension(ImageFormat format);    // its first extension: ".bmp", ".png", ".jpg"

// A 4096 x 4096 32-bit BMP with its headers and a full colour table.
constexpr long MAX_IMAGE_FILE_BYTES = 4096L * 4096 * 4 + 2048;

// Why `size` bytes of `data` are refused as a `format` file, as a short
// phrase in a user's words ("4097 pixels wide, more than 4096", "a PNG
// file, not a BMP"), or "" when the decoder may have them. Pure: looks at
// nothing but the bytes.
std::string image_header_fault(const unsigned char *data, size_t size, ImageFormat format);

// The format load_bitmap would pick for `path` by its extension (".bmp",
// ".png", ".jpg", ".jpeg", any case). False for any other name.
bool image_format_for_path(const std::string &path, ImageFormat *format);

// Reads the file, checks its header for `format`, then decodes it into a
// bitmap in the current colour depth. nullptr when the file is missing,
// unreadable, refused by the check, not decoded or too big for the memory
// left, after the line "Cannot load the image <path>: <reason>." on
// standard error; never crashes and never throws.
BITMAP *load_checked_image(const std::string &path, ImageFormat format);

// As load_checked_image, picked by the extension, for a picture the program
// cannot do without: a missing, refused or undecodable file is fatal
// (EXIT_IMAGE_UNREADABLE) with a message naming it.
BITMAP *load_required_image(const std::string &path);
