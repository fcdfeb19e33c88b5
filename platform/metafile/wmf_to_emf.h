// Windows metafile to enhanced metafile, as SetWinMetaFileBits does it with
// the screen as reference device.
//
// A metafile that carries a complete and consistent EMF in its embedded-EMF
// comment pieces ("WMFC") becomes that EMF. Otherwise the records are
// converted one by one into an EMF whose header gives the screen's pixel and
// millimetre sizes, with this prologue after the header:
//
//   EMR_SETMAPMODE     MM_ANISOTROPIC (MM_ISOTROPIC for an isotropic picture)
//   EMR_SETWINDOWEXTEX the screen size in pixels (1920 x 1080)
//   EMR_SETVIEWPORTEXTEX the picture size in screen pixels
//
// The window extent equals the screen size on purpose: a player that reacts
// to the picture's own window extent ignores that one, and the metafile's own
// META_SETWINDOWEXT, converted next, sets the real one. Without a picture
// size (no METAFILEPICT, or extents of 0) the picture covers the whole screen
// (viewport = screen size, frame = the screen in 0.01 mm); a fixed mapping
// mode gives EMR_SETMAPMODE with that mode alone.
//
// WMF object slots become handle indexes (slot + 1); regions, which an EMF
// has no objects for, are kept by the converter and written into the clip
// and region-painting records that use them. Text is decoded with the code
// page of the selected font's character set into EMR_EXTTEXTOUTW (advances
// of a double-byte character summed). Records with no EMF counterpart
// (META_SETRELABS, META_SETTEXTCHAREXTRA, META_ANIMATEPALETTE, device-
// dependent bitmap blits) are left out; every record written is checked with
// the EMF record validator, and one that fails is left out too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/metafile/wmf_file.h"

namespace lw::metafile {

struct ReferenceDevice {
  int px_x = 1920, px_y = 1080;  // pixels
  int mm_x = 508, mm_y = 286;    // millimetres
};

// The EMF that the metafile's WMFC pieces carry, when they are all present,
// consistent with each other and form a valid EMF.
std::optional<std::vector<uint8_t>> ExtractEmbeddedEmf(const WmfFile& wmf);

// Record-by-record conversion. `pict` may be null. Without the prologue the
// records are those of the metafile alone (for playing them on a context).
std::vector<uint8_t> ConvertWmfRecords(const WmfFile& wmf, const METAFILEPICT* pict, const ReferenceDevice& dev,
                                       bool prologue = true);

// The whole conversion: the embedded EMF when usable, else the records.
// Empty when the data is not a Windows metafile.
std::vector<uint8_t> ConvertWmfToEmf(const uint8_t* data, size_t size, const METAFILEPICT* pict,
                                     const ReferenceDevice& dev = ReferenceDevice());

}  // namespace lw::metafile
