#include "testsupport/office_tools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace lw::test {

namespace fs = std::filesystem;

bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  if (!path)
    return false;
  const std::string p = path;
  for (size_t start = 0; start <= p.size();) {
    const size_t colon = std::min(p.find(':', start), p.size());
    const fs::path candidate =
        fs::path(p.substr(start, colon - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0)
      return true;
    start = colon + 1;
  }
  return false;
}

std::string NewOfficeProfile(const fs::path &dir) {
  fs::create_directories(dir / "user");
  std::ofstream(dir / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Setup/Product\"><prop "
         "oor:name=\"ooSetupLastVersion\" "
         "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
         "</oor:items>\n";
  return "-env:UserInstallation=file://" + dir.string();
}

} // namespace lw::test
