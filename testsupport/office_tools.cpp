/*
 * Supports tests that start an office program: finds executables, counts the processes working in
 * a folder, and builds the profile and the input document for a run. A test passes the string from
 * NewOfficeProfile on the command line, so the profile folder shows up there and ProcessesNaming
 * can look for it. FlatTextDocument wraps XML fragments in a complete document, and the two
 * constants at the end are such fragments, meant to be used together. No state is kept between
 * calls.
 */
#include "testsupport/office_tools.h"

#include <dirent.h>
#include <fcntl.h>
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
  // The <= lets an empty last entry be tried: with "/bin:" the second pass has start 5, equal to
  // the size, and tests the bare program name against the current folder. start then becomes 6 and
  // ends the loop.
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

int ProcessesNaming(const std::string &folder) {
  int count = 0;
  DIR *proc = opendir("/proc");
  if (!proc)
    return 0;
  while (const dirent *e = readdir(proc)) {
    // Process folders are named by their number, which has no leading zero; other entries of /proc
    // are skipped.
    if (e->d_name[0] < '1' || e->d_name[0] > '9')
      continue;
    // A process may end while it is read: a failed read counts as gone.
    const int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(),
                        O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    std::string cmdline;
    char buffer[4096];
    ssize_t got;
    // Arguments in cmdline are separated by NUL bytes, so the length is passed to append and the
    // search below sees past the first argument.
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
      cmdline.append(buffer, size_t(got));
    close(fd);
    if (cmdline.find(folder) != std::string::npos)
      ++count;
  }
  closedir(proc);
  return count;
}

std::string NewOfficeProfile(const fs::path &dir) {
  fs::create_directories(dir / "user");
  // The stream is a temporary, closed at the end of this statement, so the file is written out
  // before the argument is returned.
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

// The parts are inserted unescaped, so each must already be well-formed XML.
std::string FlatTextDocument(const std::string &fontFaces,
                             const std::string &automaticStyles,
                             const std::string &text) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
)") + fontFaces + " </office:font-face-decls>\n <office:automatic-styles>\n" +
         automaticStyles +
         " </office:automatic-styles>\n <office:body>\n  <office:text>\n" +
         text + "  </office:text>\n </office:body>\n</office:document>\n";
}

const char *const kSymbolFontFace =
    R"(  <style:font-face style:name="Symbol" svg:font-family="Symbol" style:font-charset="x-symbol"/>
)";

// Refers to the font face above by its name "Symbol", so a document needs both.
const char *const kSymbolBulletListStyle =
    R"(  <text:list-style style:name="L1">
   <text:list-level-style-bullet text:level="1" text:bullet-char="&#xF0B7;">
    <style:list-level-properties text:space-before="0.25in" text:min-label-width="0.25in"/>
    <style:text-properties style:font-name="Symbol"/>
   </text:list-level-style-bullet>
  </text:list-style>
)";

} // namespace lw::test
