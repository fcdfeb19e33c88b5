// Shared between the font catalog (mapping faces to files) and text metrics
// (realising and measuring): the FreeType library, the face description and
// the one lock that guards all font state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace lw::gdi::fontdetail {

// All font state (catalog, process fonts, realisations) is guarded by this.
std::recursive_mutex& FontMutex();

// One face of a font file, as the mapper sees it.
struct FaceInfo {
  std::string file;
  int index = 0;
  std::string family;      // first family name
  std::string style;       // first style name
  std::string postscript;  // PostScript name, may be empty
  int weight = 400;        // OpenType weight class
  bool italic = false;
  int width = 100;         // fontconfig width (100 normal)
};

// Reads the description of face `index` of a font file with FreeType; the
// number of faces in the file goes to faceCount when given.
bool ReadFaceInfo(const std::string& file, int index, FaceInfo* out, int* faceCount = nullptr);

// Drops the cached realisations (after the process fonts changed).
void ForgetRealizations();

}  // namespace lw::gdi::fontdetail
