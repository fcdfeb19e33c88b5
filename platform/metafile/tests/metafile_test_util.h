// Helpers shared by the metafile tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/metafile/enh_metafile.h"
#include "testsupport/emf_builder.h"

namespace metafiletest {

// A metafile handle for the records a builder holds; a test failure when
// the bytes are refused.
inline HENHMETAFILE Load(const testsupport::EmfBuilder& b) {
  const std::vector<uint8_t> bytes = b.build();
  HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  EXPECT_NE(h, nullptr);
  return h;
}

}  // namespace metafiletest
