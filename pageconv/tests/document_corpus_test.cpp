/*
 * Runs CEmfDocument over folders of real metafiles, and skips a test when its main files are
 * absent. One test opens page pictures, then compares gzip copies with the plain files byte for
 * byte. The other checks that the document and the platform agree on which EMF files load, damaged
 * ones included. Both reuse one document for many files, so each open also has to replace the page
 * before it.
 */
#include <algorithm>

#include "pageconv/tests/document_test_util.h"
#include "platform/metafile/enh_metafile.h"

using namespace doctest;

namespace {

std::string CorpusDir() {
  // An environment variable that is set but empty counts as unset.
  const char* env = std::getenv("LW_CORPUS");
  return env && *env ? env : LW_CORPUS_DIR;
}

std::vector<std::string> CorpusFiles(const std::string& sub, const std::string& suffix) {
  std::vector<std::string> out;
  const fs::path dir = fs::path(CorpusDir()) / sub;
  // With an error code the iterator doesn't throw on a missing folder; the list stays empty and
  // the tests can skip.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string p = e.path().string();
    if (p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(p);
  }
  // Folder order is unspecified, and the gzip check takes the first file, so sorting makes that
  // choice repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

class DocumentCorpus : public DocumentTest {};

}  // namespace

// Page pictures written by an office suite open as page 0 and load, also
// from gzip copies.
TEST_F(DocumentCorpus, PagePicturesOpenAndLoad) {
  const auto wmf = CorpusFiles("pages/wmf", ".wmf"), emf = CorpusFiles("pages/emf", ".emf");
  if (wmf.empty() && emf.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  CEmfDocument doc;
  for (const auto* list : {&wmf, &emf}) {
    for (const std::string& path : *list) {
      SCOPED_TRACE(path);
      const DWORD kind = list == &wmf ? EMFDOC_KIND_WMF : EMFDOC_KIND_EMF;
      ASSERT_EQ(EmfDocKind(doc.OpenFile(path.c_str())), kind);
      HENHMETAFILE h = doc.GetPageMetafile(0);
      ASSERT_NE(h, nullptr);
      EXPECT_GT(GetEnhMetaFileBits(h, 0, nullptr), 108u);
    }
  }
  // Gzip copies of the first of each give the same metafile.
  for (const auto* list : {&wmf, &emf}) {
    if (list->empty()) continue;
    const std::string& path = list->front();
    ASSERT_NE(doc.OpenFile(path.c_str()), 0u);
    const UINT size = GetEnhMetaFileBits(doc.GetPageMetafile(0), 0, nullptr);
    // The bytes are copied out now because the same document opens the gzip copy next.
    Bytes plain(size);
    GetEnhMetaFileBits(doc.GetPageMetafile(0), size, plain.data());
    const std::string gz = Write(fs::path(path).filename().string() + ".gz", Gzip(ReadBytes(path)));
    EXPECT_EQ(doc.OpenFile(gz.c_str()), list == &wmf ? EMFDOC_KIND_GZ_WMF : EMFDOC_KIND_GZ_EMF);
    Bytes unzipped(GetEnhMetaFileBits(doc.GetPageMetafile(0), 0, nullptr));
    GetEnhMetaFileBits(doc.GetPageMetafile(0), static_cast<UINT>(unzipped.size()), unzipped.data());
    EXPECT_EQ(unzipped, plain) << path;
  }
}

// Metafiles from many producers, damaged ones included: every one is
// detected and loaded or refused, without harm.
TEST_F(DocumentCorpus, MetafilesFromOtherProgramsAreLoadedOrRefused) {
  auto files = CorpusFiles("emf", ".emf");
  const auto damaged = CorpusFiles("emf-corrupted", ".emf");
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  files.insert(files.end(), damaged.begin(), damaged.end());
  lw::MessageBoxRecorder boxes;
  CEmfDocument doc;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const DWORD code = doc.OpenFile(path.c_str());
    // The document loads an EMF exactly when the platform accepts the file.
    HENHMETAFILE direct = GetEnhMetaFileA(path.c_str());
    if (EmfDocKind(code) == EMFDOC_KIND_EMF) {
      EXPECT_EQ(doc.GetPageMetafile(0) != nullptr, direct != nullptr);
    } else {
      // A file not detected as EMF must be one the platform refuses as well.
      EXPECT_EQ(direct, nullptr);
    }
    if (direct) DeleteEnhMetaFile(direct);
  }
  // Refusing a damaged file must not bring up a message box.
  EXPECT_TRUE(boxes.requests().empty());
}
