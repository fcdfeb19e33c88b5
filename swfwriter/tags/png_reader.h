// A small PNG decoder for the bitmaps the page renderer writes: colour types
// 0 (grey), 2 (RGB), 3 (palette), 4 (grey with alpha) and 6 (RGB with
// alpha), non-interlaced, at the depths listed in pngread_header. The file
// is outside input: every size, length and index is checked before use.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_PNG_READER_H
#define LEAFWRIGHT_SWFWRITER_TAGS_PNG_READER_H

#include <cstdint>
#include <cstdio>

// Largest picture accepted, in pixels (4 bytes each once decoded).
constexpr uint64_t PNGREAD_MAX_PIXELS = uint64_t(1) << 26;

// The IHDR values.
struct pngread_header_t {
  int width;
  int height;
  int bpp;   // bit depth
  int mode;  // colour type
  int compression;
  int filter;
  int interlace;
};

// Reads a PNG file into width x height pixels of four bytes {alpha, red,
// green, blue}, row by row. 1 with the outputs set (the caller frees *pixels
// with free or mem_free), 0 on any failure, with nothing returned.
int pngread_load(const char* path, int* width, int* height, unsigned char** pixels);

// Checks the signature and reads the chunks up to the end of the file, taking
// the first IHDR. 1 when a usable IHDR was found: size above 0 and within
// PNGREAD_MAX_PIXELS, a colour type and bit depth pair this reader decodes
// (types 2, 4, 6 at depth 8; type 3 at 1, 2, 4, 8; type 0 at 1, 2, 4, 8),
// compression, filter and interlace methods 0.
int pngread_header(FILE* file, pngread_header_t* header);

// Reads one chunk: length, type, data, CRC (not checked). The data is
// allocated with mem_alloc when the length is not 0 and data is not null;
// otherwise it is skipped. A chunk whose data and CRC do not fit in the rest
// of the file counts as a short read. 1 on success; 0 at the end of the file
// or on a short read, with *length 0 and *data null.
int pngread_chunk(FILE* file, char type[4], uint32_t* length, unsigned char** data);

// Reverse one scanline filter (0 none, 1 sub, 2 up, 3 average, 4 Paeth).
// 0 on success; -1 for any other filter value, leaving target unwritten.
//  _1:    1 byte per step; source, previous and target rows of width bytes.
//  _2:    2 bytes per pixel in all three rows.
//  _rgb:  source 3 bytes per pixel {r, g, b}; previous and target rows in
//         the decoded layout {a, r, g, b}; alpha is set to 255.
//  _rgba: source {r, g, b, a}; previous and target rows {a, r, g, b}.
int pngread_unfilter_1(int filter, const unsigned char* src, const unsigned char* prev,
                       unsigned char* target, int width);
int pngread_unfilter_2(int filter, const unsigned char* src, const unsigned char* prev,
                       unsigned char* target, int width);
int pngread_unfilter_rgb(int filter, const unsigned char* src, const unsigned char* prev,
                         unsigned char* target, int width);
int pngread_unfilter_rgba(int filter, const unsigned char* src, const unsigned char* prev,
                          unsigned char* target, int width);

// The Paeth predictor: of a (left), b (above), c (upper left) the one nearest
// to a + b - c; ties prefer a, then b.
unsigned char pngread_paeth(unsigned char a, unsigned char b, unsigned char c);

#endif
