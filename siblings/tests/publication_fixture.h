// A small publication made as the converter makes one: page pictures built
// with the metafile builder, turned into page movies by the page converter
// (Files/<n>.swf), thumbnails saved by GDI+ (Files/<n>.jpg), setting.xml in
// UTF-16LE, then the reader movie from libLoomwork.so and the data file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace siblingstest {

struct PublicationSpec {
  int pages = 3;
  bool flipping = true;
  bool thumbnails = true;
  bool rightToLeft = false;
  bool continuous = false;
  std::string title = "Three pages";
  std::string author = "Leafwright tests";
  std::string logo = "Leafwright";
  uint32_t background = 0x888888;  // Windows colour value
  // Page links as (from page, to page): a run "page<to> @" on the page.
  std::vector<std::pair<int, int>> links = {{3, 1}};
  bool flipSound = true;
  // The background music: its file's name and bytes (none when empty).
  std::string music;
  std::vector<uint8_t> musicBytes;
  // With logo "[logopic]": the picture's bytes, copied to logo.jpg.
  std::vector<uint8_t> logoPicture;
  // The interface data file copied from the program folder (empty: the
  // English one of the reading style).
  std::string dataFile;
};

// The setting.xml text the converter writes (without the mark).
std::string SettingXml(int width, int height, const PublicationSpec& spec);
// Writes setting.xml (FF FE and UTF-16LE) into the folder.
void WriteSettingXml(const std::filesystem::path& folder, int width, int height, const PublicationSpec& spec);

// The page size of the publication, in points.
inline constexpr int kPageWidth = 612, kPageHeight = 792;

// Where things are drawn on page n, in points from the page's top left, so
// a test can look for them in a picture of the page or click them.
struct PageRect {
  double x = 0, y = 0, w = 0, h = 0;
};
// The coloured band, with "Page n" in white letters on it.
PageRect BandRect();
// The band's colour on page n, 0xRRGGBB.
uint32_t BandColour(int page);
// The line of dark text under the band.
PageRect TextLineRect(int page);
// The run of the page's index-th link (from spec.links, counting only the
// page's own); an empty rectangle when there is none.
PageRect LinkRect(int page, int index, const PublicationSpec& spec);

// Makes the whole publication in the folder (emptied first); false with a
// reason on failure. Page size kPageWidth x kPageHeight points.
bool MakePublication(const std::filesystem::path& folder, const PublicationSpec& spec, std::string* error);

// The program folder (where libLoomwork.so, libPackage.so, the stub and the
// data files are).
std::filesystem::path ProgramDir();

}  // namespace siblingstest
