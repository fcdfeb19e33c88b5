// A zip archive written for tests: the members stored as they are (no
// compression), each with its CRC, and the central directory after them:
// what a .docx or .odt package needs (the first member of an OpenDocument
// package is "mimetype").
#ifndef LEAFWRIGHT_TESTSUPPORT_ZIP_WRITER_H
#define LEAFWRIGHT_TESTSUPPORT_ZIP_WRITER_H

#include <string>
#include <utility>
#include <vector>

namespace lwtest {

// The archive's bytes; members are (name, content), in order.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace lwtest

#endif
