// The converter as a person runs it, with LibreOffice behind it, under bad
// input and faults: each conversion is a process of its own (the driver
// benchmark's single conversion), with a temporary folder of its own, so
// what it leaves behind (files, processes) can be seen.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/landlock.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/conversion.h"
#include "app/core/tests/app_test_folder.h"
#include "platform/core/run_program.h"
#include "testsupport/office_tools.h"
#include "testsupport/swf_reader.h"
#include "testsupport/zip_writer.h"
#include "testsupport/swf_text.h"
#include "testsupport/zip_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const fs::path kConverter = fs::path(LW_PROGRAM_DIR) / "app_driver_bench";

// An RTF document of n pages, each page's line naming the word given.
std::string Letter(const std::string& word, int pages) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24\n";
  for (int p = 1; p <= pages; ++p) {
    rtf += word + " page " + std::to_string(p) + ". A line of body text for the page.\\par\n";
    if (p < pages) rtf += "\\page\n";
  }
  return rtf + "}\n";
}

using apptest::Snapshot;

int CountImages(const fs::path& movie) {
  lwtest::SwfMovie swf;
  std::string error;
  if (!lwtest::ReadSwfFile(movie, &swf, &error)) return -1;
  int n = 0;
  for (const lwtest::SwfTag& tag : swf.tags) n += tag.code == 6 || tag.code == 20 || tag.code == 21 || tag.code == 35 || tag.code == 36;
  return n;
}

// The processes whose command line names the folder (the office started
// for a conversion whose temporary folder lies in it).
std::vector<pid_t> ProcessesOf(const fs::path& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = apptest::ReadBytes(entry.path() / "cmdline");
    const std::string stat = apptest::ReadBytes(entry.path() / "stat");
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    if (cmdline.find(folder.string()) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Waits (a bounded while) until no process names the folder; how long it took.
Clock::duration WaitForNoProcessOf(const fs::path& folder, Clock::duration limit) {
  const auto start = Clock::now();
  while (!ProcessesOf(folder).empty() && Clock::now() - start < limit) std::this_thread::sleep_for(50ms);
  return Clock::now() - start;
}

// A listener on a port of 127.0.0.1 of its own that counts connections.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd_, 8) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int client = accept(fd_, reinterpret_cast<sockaddr*>(&peer), &size);
        if (client < 0 || stop_) break;
        {
          std::lock_guard lock(mutex_);
          accepted_.push_back(ntohs(peer.sin_port));
        }
        close(client);
      }
    });
  }
  ~Listener() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

  // The connections made to it, counted once every connection already
  // waiting has been taken: a connection of its own goes last in the queue
  // and is waited for (a minute at most).
  int connections() {
    const int marker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    sockaddr_in own{};
    socklen_t size = sizeof own;
    const bool connected = marker >= 0 &&
                           connect(marker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           getsockname(marker, reinterpret_cast<sockaddr*>(&own), &size) == 0;
    const auto until = Clock::now() + std::chrono::minutes(1);
    int count = -1;
    while (connected && Clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        // Only this marker holds its port now; an earlier peer may have had it.
        const auto found = std::find(accepted_.begin() + static_cast<ptrdiff_t>(checked_), accepted_.end(),
                                     ntohs(own.sin_port));
        if (found != accepted_.end()) {
          markers_.insert(static_cast<size_t>(found - accepted_.begin()));
          checked_ = accepted_.size();
          count = static_cast<int>(accepted_.size() - markers_.size());
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (marker >= 0) close(marker);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> accepted_;  // the peers' ports, in the order taken
  std::set<size_t> markers_;   // which of them were its own
  size_t checked_ = 0;         // where the last count's marker was found
  std::thread thread_;
};

// A small picture (a 24-bit BMP of a gradient) the office reads when asked.
std::string Bitmap() {
  const int side = 16;
  const auto le = [](std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string bmp = "BM";
  const uint32_t pixels = side * side * 3;
  le(&bmp, 54 + pixels, 4), le(&bmp, 0, 4), le(&bmp, 54, 4);
  le(&bmp, 40, 4), le(&bmp, side, 4), le(&bmp, side, 4), le(&bmp, 1, 2), le(&bmp, 24, 2);
  for (int i = 0; i < 6; ++i) le(&bmp, 0, 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) bmp += {static_cast<char>(x * 16), static_cast<char>(y * 16), '\x80'};
  return bmp;
}

// XML text: the characters that end an attribute or begin markup escaped.
std::string Xml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Documents that link to what lies outside them, in every way their format
// has, each link showing a stored result where the format keeps one: an
// address on the network (the listener's) and the person's own files (a
// picture, a text, a document).
struct OutsideTargets {
  std::string http;      // http://127.0.0.1:<port>
  std::string picture;   // a local picture
  std::string text;      // a local text file
  std::string document;  // a local document
};

std::string LinkingRtf(const OutsideTargets& t) {
  const auto field = [](const std::string& instruction, const std::string& result) {
    return "{\\field{\\*\\fldinst{" + instruction + "}}{\\fldrslt{" + result + "}}}\\par\n";
  };
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24\n"
         "{\\header\\pard Header " + field("INCLUDEPICTURE \"" + t.picture + "\" \\\\d", "") + "}\n"
         "Before the links.\\par\n" +
         field("INCLUDEPICTURE \"" + t.http + "/r.png\" \\\\d", "") +
         field("INCLUDEPICTURE \"file://" + t.picture + "\" \\\\d", "") +
         field("INCLUDEPICTURE \"" + t.picture + "\"", "") +
         field("INCLUDETEXT \"" + t.text + "\"", "STOREDTEXT") +
         field("LINK soffice \"" + t.document + "\" \"\" \\\\a \\\\t", "STOREDLINK") +
         field("DDEAUTO soffice \"" + t.document + "\" \"\"", "STOREDDDE") + "After the links.\\par}\n";
}

std::string LinkingDocx(const OutsideTargets& t) {
  const std::string ns =
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
      "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
  // A picture linked by relationship (DrawingML and VML).
  const auto drawing = [](const std::string& id, int n) {
    const std::string k = std::to_string(n);
    return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"952500\"/><wp:docPr id=\"" + k +
           "\" name=\"P" + k + "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + k + "\" name=\"p.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:link=\"" + id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"952500\" cy=\"952500\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  };
  const auto vml = [](const std::string& id) {
    return "<w:p><w:r><w:pict><v:shape style=\"width:50pt;height:50pt\"><v:imagedata r:id=\"" + id +
           "\" o:title=\"\"/></v:shape></w:pict></w:r></w:p>";
  };
  const auto simple = [](const std::string& instruction, const std::string& result) {
    return "<w:p><w:fldSimple w:instr=\"" + Xml(instruction) + "\"><w:r><w:t>" + result + "</w:t></w:r></w:fldSimple></w:p>";
  };
  const auto complex = [](const std::string& instruction, const std::string& result) {
    return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
           Xml(instruction) + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result +
           "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  };
  const auto text = [](const std::string& words) { return "<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>"; };
  const std::string body =
      text("Before the links.") + drawing("rL1", 1) + drawing("rL2", 2) + vml("rL3") + vml("rL4") +
      simple(" INCLUDETEXT \"" + t.text + "\" ", "STOREDTEXT") + complex(" INCLUDETEXT \"" + t.text + "\" ", "STOREDCOMPLEX") +
      simple(" INCLUDEPICTURE \"" + t.http + "/i.png\" \\d ", "") + complex(" INCLUDEPICTURE \"" + t.picture + "\" ", "") +
      simple(" LINK soffice \"" + t.document + "\" \"\" \\a \\t ", "STOREDLINK") +
      simple(" DDEAUTO soffice \"" + t.document + "\" \"\" ", "STOREDDDE") +
      // A linked object and a subdocument.
      "<w:p><w:r><w:object><v:shape id=\"_x0000_i1025\" style=\"width:50pt;height:50pt\"><v:imagedata r:id=\"rL1\" "
      "o:title=\"\"/></v:shape><o:OLEObject Type=\"Link\" ProgID=\"Word.Document.12\" ShapeID=\"_x0000_i1025\" "
      "DrawAspect=\"Content\" r:id=\"rO\" UpdateMode=\"Always\"><o:LinkType>EnhancedMetaFile</o:LinkType>"
      "</o:OLEObject></w:object></w:r></w:p>"
      "<w:p><w:subDoc r:id=\"rS\"/></w:p>" +
      text("After the links.") +
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
      "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
      "w:gutter=\"0\"/></w:sectPr>";
  const auto rels = [](const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inner + "</Relationships>";
  };
  const auto external = [](const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "\" Target=\"" + Xml(target) + "\" TargetMode=\"External\"/>";
  };
  const std::string picture = "file://" + t.picture;
  const std::string part = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return lwtest::StoredZip({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/header1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
       "<Override PartName=\"/word/settings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/></Types>"},
      {"_rels/.rels", rels("<Relationship Id=\"rId1\" Type=\"" + part + "officeDocument\" Target=\"word/document.xml\"/>")},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + ns + "><w:body>" + body +
           "</w:body></w:document>"},
      {"word/_rels/document.xml.rels",
       rels(external("rL1", "image", t.http + "/a.png") + external("rL2", "image", picture) +
            external("rL3", "image", t.http + "/v.png") + external("rL4", "image", picture) +
            external("rO", "oleObject", "file://" + t.document) + external("rS", "subDocument", "file://" + t.document) +
            "<Relationship Id=\"rH\" Type=\"" + part + "header\" Target=\"header1.xml\"/>"
            "<Relationship Id=\"rSet\" Type=\"" + part + "settings\" Target=\"settings.xml\"/>")},
      {"word/header1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:hdr " + ns + ">" +
                               text("Header") + drawing("rH1", 11) + drawing("rH2", 12) + "</w:hdr>"},
      {"word/_rels/header1.xml.rels", rels(external("rH1", "image", t.http + "/h.png") + external("rH2", "image", picture))},
      // A template to attach, on the network.
      {"word/settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:settings " + ns +
                                "><w:attachedTemplate r:id=\"rT\"/><w:linkStyles/></w:settings>"},
      {"word/_rels/settings.xml.rels", rels(external("rT", "attachedTemplate", t.http + "/t.dotx"))},
  });
}

std::string LinkingOdt(const OutsideTargets& t) {
  const std::string ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";
  const auto frame = [](const std::string& element, const std::string& href, int n) {
    return "<draw:frame draw:name=\"F" + std::to_string(n) +
           "\" text:anchor-type=\"as-char\" svg:width=\"2cm\" svg:height=\"2cm\"><draw:" + element + " xlink:href=\"" +
           Xml(href) + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
  };
  const auto section = [](int n, const std::string& href, const std::string& filter, const std::string& stored) {
    return "<text:section text:name=\"S" + std::to_string(n) + "\"><text:section-source xlink:href=\"" + Xml(href) +
           "\"" + (filter.empty() ? "" : " text:filter-name=\"" + filter + "\"") + " xlink:type=\"simple\"/><text:p>" +
           stored + "</text:p></text:section>";
  };
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + ns +
      " office:version=\"1.2\"><office:body><office:text>"
      "<text:dde-connection-decls><text:dde-connection-decl office:name=\"D1\" office:dde-application=\"soffice\" "
      "office:dde-topic=\"" + Xml(t.document) + "\" office:dde-item=\"\" office:automatic-update=\"true\"/>"
      "</text:dde-connection-decls>"
      "<text:p>Before the links.</text:p><text:p>" +
      frame("image", t.http + "/o.png", 1) + frame("image", "file://" + t.picture, 2) + "</text:p>" +
      section(1, "file://" + t.document, "", "STOREDSECTION") + section(2, t.http + "/s.odt", "", "STOREDWEBSECTION") +
      section(3, "file://" + t.text, "Text", "STOREDTEXTSECTION") + "<text:p>" +
      frame("object", "file://" + t.document, 3) + "</text:p>"
      "<text:p><text:dde-connection text:connection-name=\"D1\">STOREDDDE</text:dde-connection></text:p>"
      "<text:p>After the links.</text:p></office:text></office:body></office:document-content>";
  return lwtest::StoredZip({
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"content.xml", content},
      {"META-INF/manifest.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
       "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
       "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
       "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
  });
}

// A photo-like JPEG (noise over a gradient, so it compresses as a photo
// does rather than as a flat picture) of that size.
std::string Photo(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 88, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  uint32_t state = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 214013u + 2531011u;
      const int noise = static_cast<int>((state >> 16) & 0x3F) - 32;
      const auto channel = [noise](int base) { return static_cast<unsigned char>(std::clamp(base + noise, 0, 255)); };
      row[size_t(x) * 3] = channel(x * 255 / width);
      row[size_t(x) * 3 + 1] = channel(y * 255 / height);
      row[size_t(x) * 3 + 2] = channel(128);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return jpeg;
}

// The pixel size of every JPEG picture of a movie (from its frame header).
std::vector<std::pair<int, int>> JpegSizes(const fs::path& movie) {
  lwtest::SwfMovie swf;
  std::string error;
  std::vector<std::pair<int, int>> sizes;
  if (!lwtest::ReadSwfFile(movie, &swf, &error)) return sizes;
  for (const lwtest::SwfTag& tag : swf.tags) {
    if (tag.code != 21 && tag.code != 35) continue;
    const auto& b = tag.body;
    for (size_t i = 2; i + 8 < b.size(); ++i) {
      if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2)) {
        sizes.emplace_back((b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]);
        break;
      }
    }
  }
  return sizes;
}

// A movie of an earlier publication: the smallest valid SWF 6 file (an
// empty frame of no size), so every .swf the tests leave passes the parser.
const std::string kOldMovie("FWS\x06\x12\0\0\0\x28\0\0\0\0\x0c\x01\0\0\0", 18);


class ConversionFaultsSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lw::test::OnPath("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    if (!fs::exists(kConverter)) GTEST_SKIP() << "the converter's benchmark is not built";
    dir_ = apptest::FreshTestFolder("faults");
  }

  struct Run {
    lw::RunResult result;
    std::string output;  // what the converter wrote (its messages)
    Clock::duration took{};
  };

  // The environment of a conversion: ours with TMPDIR in the case's folder,
  // and the changes given.
  static std::vector<std::string> Environment(const fs::path& temp, const std::map<std::string, std::string>& set) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["TMPDIR"] = temp.string();
    for (const auto& [name, value] : set) env[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
  }

  lw::ProgramRun Conversion(const fs::path& document, const fs::path& output, const fs::path& temp,
                            const std::map<std::string, std::string>& env = {}) {
    fs::create_directories(temp);
    lw::ProgramRun run{{kConverter.string(), "--one", document.string(), output.string()},
                       (temp.parent_path() / (output.filename().string() + ".log")).string(), ""};
    run.environment = Environment(temp, env);
    return run;
  }

  Run Convert(const lw::ProgramRun& run) {
    Run r;
    const auto start = Clock::now();
    r.result = lw::run_program(run, 300s);
    r.took = Clock::now() - start;
    r.output = apptest::ReadBytes(run.output);
    return r;
  }

  // What a conversion must leave behind, however it ended: no process of
  // it, nothing in its private temporary folder, none of the office's
  // temporary files.
  void ExpectNothingLeft(const fs::path& temp, const std::string& name) {
    EXPECT_LT(WaitForNoProcessOf(temp, 5s), 5s) << name << ": a process of the conversion is still running";
    const fs::path own = temp / ("leafwright-" + std::to_string(geteuid()));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(own, ec)) ADD_FAILURE() << name << ": left " << entry.path();
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
      const std::string file = entry.path().filename().string();
      if (file != own.filename().string()) ADD_FAILURE() << name << ": left " << entry.path();
    }
  }

  // An earlier publication of the folder, with a file of the person's own.
  static void WriteEarlierPublication(const fs::path& out) {
    fs::create_directories(out / "Files");
    for (int p = 1; p <= 9; ++p) apptest::WriteBytes(out / "Files" / (std::to_string(p) + ".swf"), kOldMovie);
    apptest::WriteBytes(out / "setting.xml", "old setting");
    apptest::WriteBytes(out / "main.swf", kOldMovie);
    apptest::WriteBytes(out / "notes.txt", "mine");
  }

  fs::path dir_;
};

// The table of cases, one conversion each: the input stays as it was, the
// exit status and message say what happened, nothing is left behind, and
// the output folder holds the new publication or the earlier one.
TEST_F(ConversionFaultsSlow, BadInputAndHostileSurroundings) {
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  const fs::path docs = dir_ / "docs";
  fs::create_directories(docs);
  apptest::WriteBytes(docs / "secret.txt", "CONFIDENTIALWORD\n");
  // A document whose fields reach outside it: a picture linked on the
  // network and text included from a file.
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.png";
  apptest::WriteBytes(docs / "links.rtf",
                      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24\n"
                      "Before the links.\\par\n"
                      "{\\field{\\*\\fldinst{INCLUDEPICTURE \"" + url + "\" \\\\d}}{\\fldrslt{}}}\\par\n"
                      "{\\field{\\*\\fldinst{INCLUDETEXT \"" + (docs / "secret.txt").string() +
                          "\"}}{\\fldrslt{}}}\\par\n"
                      "After the links.\\par}\n");
  apptest::WriteBytes(docs / "letter.docx", Letter("Letter", 2));
  std::string noise(65536, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  apptest::WriteBytes(docs / "x.docx", noise);
  apptest::WriteBytes(docs / "empty.docx", "");
  // A whole package with Word's parts whose document part breaks off.
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+"
      "xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
      "wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
      "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  apptest::WriteBytes(docs / "broken-part.docx",
                      lwtest::StoredZip({{"[Content_Types].xml", types},
                                         {"_rels/.rels", rels},
                                         {"word/document.xml",
                                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://"
                                          "schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r"}}));
  // A user's own Python first on PATH, and its settings in the shell.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  for (const char* name : {"python3", "python"}) {
    apptest::WriteBytes(bin / name, "#!/bin/sh\necho 'not the system python' >&2\nexit 1\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const std::map<std::string, std::string> userPython = {
      {"PATH", bin.string() + ":" + std::string(getenv("PATH"))},
      {"PYTHONHOME", (dir_ / "pyenv").string()},
      {"PYTHONPATH", (dir_ / "pyenv" / "lib").string()}};

  struct Case {
    const char* name;
    std::string document;
    std::map<std::string, std::string> env;
    bool written;
    std::string message;  // the start of the converter's message; empty: none
  };
  const Case cases[] = {
      {"a letter", "letter.docx", {}, true, ""},
      {"links outside the document", "links.rtf", {}, true, ""},
      {"a user's Python first on PATH", "letter.docx", userPython, true, ""},
      {"random bytes named .docx", "x.docx", {}, false, kInputNotAWordDocument},
      {"an empty file", "empty.docx", {}, false, kInputEmpty},
      // Refused by the office, not by the input check: said to be damaged.
      {"a whole package whose document part breaks off", "broken-part.docx", {}, false,
       "The conversion failed: The document cannot be opened: it is damaged and cannot be read."},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path work = dir_ / ("case" + std::to_string(++index));
    const fs::path out = work / "out";
    const fs::path temp = work / "tmp";
    WriteEarlierPublication(out);
    const auto earlier = Snapshot(out);
    const std::string input = apptest::ReadBytes(docs / c.document);
    const Run r = Convert(Conversion(docs / c.document, out, temp, c.env));
    EXPECT_EQ(apptest::ReadBytes(docs / c.document), input) << "the input changed";
    EXPECT_EQ(r.result.ok(), c.written) << r.output;
    if (!c.message.empty()) {
      EXPECT_NE(r.output.find("Leafwright: " + c.message), std::string::npos) << r.output;
      if (c.message.find("damaged") == std::string::npos) {
        EXPECT_LT(r.took, 10s) << "refused at once";
      }
    }
    ExpectNothingLeft(temp, c.name);
    const auto after = Snapshot(out);
    if (!c.written) {
      EXPECT_EQ(after, earlier);
      continue;
    }
    EXPECT_EQ(after.at("notes.txt"), "mine");
    EXPECT_EQ(after.count("Files/9.swf"), 0u) << "a stale page of the earlier publication";
    EXPECT_NE(after.at("setting.xml"), "old setting");
    EXPECT_TRUE(fs::exists(out / "Files" / "1.swf"));
    if (std::string(c.name) == "links outside the document") {
      EXPECT_EQ(listener.connections(), 0) << "the office reached the network";
      const std::u16string text = lwtest::MovieText(out / "Files" / "1.swf");
      EXPECT_NE(text.find(u"Before"), std::u16string::npos);
      EXPECT_EQ(text.find(u"CONFIDENTIALWORD"), std::u16string::npos) << "an included file was read";
      EXPECT_EQ(CountImages(out / "Files" / "1.swf"), 0) << "a linked picture was fetched";
    }
  }
}

// No kind of link a document can hold is followed while it is laid out:
// pictures linked on the network or to a local file (in the body and the
// header), included text and pictures, LINK and DDE fields, linked objects
// and sections, subdocuments and an attached template, in RTF, Word 2007,
// OpenDocument and Word 97 documents. The listener on the loopback sees no
// connection, none of the person's files reaches the pages, and the pages
// show what the document holds for the links (their stored results).
// Whether this kernel grants the barrier the office is laid out behind: a
// network of its own and the file system's access rules. Where it refuses
// them the office runs without (as README says), and a Word 97 document's
// network lookups and an RTF document's local pictures are not stopped.
bool KernelGrantsTheBarrier() {
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1) return false;
  const pid_t child = fork();
  if (child == 0)
    _exit(unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ConversionFaultsSlow, LinksOutsideTheDocumentAreNeverFollowed) {
  if (!KernelGrantsTheBarrier()) GTEST_SKIP() << "this kernel grants no network namespace or no file access rules";
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  const fs::path docs = dir_ / "docs";
  const fs::path own = dir_ / "own";
  fs::create_directories(docs);
  fs::create_directories(own);
  const OutsideTargets targets{"http://127.0.0.1:" + std::to_string(listener.port()), (own / "photo.bmp").string(),
                               (own / "notes.txt").string(), (own / "letter.fodt").string()};
  apptest::WriteBytes(docs / "links.rtf", LinkingRtf(targets));
  apptest::WriteBytes(docs / "links.docx", LinkingDocx(targets));
  apptest::WriteBytes(docs / "links.odt", LinkingOdt(targets));
  // The Word 97 document: the office writes the Word 2007 one in that
  // format (its links become fields and linked pictures), before any of the
  // person's files exist, so it cannot take them in.
  const fs::path profile = dir_ / "profile";
  lw::ProgramRun save{{"soffice", lw::test::NewOfficeProfile(profile), "--headless", "--convert-to", "doc", "--outdir",
                       docs.string(), (docs / "links.docx").string()},
                      (dir_ / "save.log").string(), ""};
  ASSERT_TRUE(lw::run_program(save, 120s).ok()) << apptest::ReadBytes(dir_ / "save.log");
  ASSERT_TRUE(fs::exists(docs / "links.doc"));
  fs::remove_all(profile);
  // The office that saved it was free to look; what it left in the
  // listener's queue is counted before the conversions.
  const int before = listener.connections();
  ASSERT_GE(before, 0);

  apptest::WriteBytes(targets.picture, Bitmap());
  apptest::WriteBytes(targets.text, "SECRETNOTE\n");
  apptest::WriteBytes(targets.document,
                      lw::test::FlatTextDocument("", "", "<text:p>SECRETLETTER</text:p>"));
  struct Case {
    const char* document;
    std::vector<std::u16string> stored;  // stored results the pages show
  };
  const Case cases[] = {
      {"links.rtf", {u"STOREDTEXT", u"STOREDLINK"}},
      {"links.docx", {u"STOREDTEXT", u"STOREDCOMPLEX", u"STOREDLINK"}},
      {"links.odt", {u"STOREDSECTION", u"STOREDWEBSECTION", u"STOREDTEXTSECTION"}},
      {"links.doc", {u"STOREDTEXT", u"STOREDLINK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const fs::path out = dir_ / "out" / c.document;
    const fs::path temp = dir_ / "tmp";
    const Run r = Convert(Conversion(docs / c.document, out, temp));
    ASSERT_TRUE(r.result.ok()) << r.output;
    ExpectNothingLeft(temp, c.document);
    EXPECT_EQ(listener.connections(), before) << "the office reached the network";
    std::u16string text;
    int images = 0;
    for (const auto& movie : fs::directory_iterator(out / "Files")) {
      if (movie.path().extension() != ".swf") continue;
      text += lwtest::MovieText(movie.path());
      images += CountImages(movie.path());
    }
    EXPECT_NE(text.find(u"Before"), std::u16string::npos);
    EXPECT_NE(text.find(u"After"), std::u16string::npos);
    for (const std::u16string& stored : c.stored) EXPECT_NE(text.find(stored), std::u16string::npos);
    EXPECT_EQ(text.find(u"SECRET"), std::u16string::npos) << "a file of the person's was read";
    EXPECT_EQ(images, 0) << "a linked picture was taken in";
  }
  // Nothing waits in the listener's queue either.
  EXPECT_EQ(listener.connections(), before) << "the office reached the network";
}

// A photo of 8000 x 6000 pixels (48 million; the office's picture of its
// page at full resolution would be far too large to take) comes through
// at a resolution the page can use, with the page's text.
TEST_F(ConversionFaultsSlow, APhotoOfManyPixelsComesThroughAtAUsableResolution) {
  const fs::path docs = dir_ / "docs";
  fs::create_directories(docs);
  // 6 2/3 x 5 inches on the page.
  const int cx = 6096000, cy = 4572000;
  const std::string ns =
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
  const std::string extent = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  const std::string body =
      "<w:p><w:r><w:t>Above the photo.</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline><wp:extent " + extent +
      "/><wp:docPr id=\"1\" name=\"Photo\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" "
      "name=\"photo.jpg\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rImg\"/><a:stretch><a:fillRect/>"
      "</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " + extent +
      "/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
      "</w:r></w:p><w:p><w:r><w:t>Below the photo.</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
      "w:left=\"1134\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  const std::string part = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  apptest::WriteBytes(
      docs / "photo.docx",
      lwtest::StoredZip({
          {"[Content_Types].xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
           "ContentType=\"application/xml\"/><Default Extension=\"jpg\" ContentType=\"image/jpeg\"/><Override "
           "PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
          {"_rels/.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + part +
                              "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
          {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + ns +
                                    "><w:body>" + body + "</w:body></w:document>"},
          {"word/_rels/document.xml.rels",
           rels + "<Relationship Id=\"rImg\" Type=\"" + part + "image\" Target=\"media/photo.jpg\"/></Relationships>"},
          {"word/media/photo.jpg", Photo(8000, 6000)},
      }));
  const fs::path out = dir_ / "out";
  const Run r = Convert(Conversion(docs / "photo.docx", out, dir_ / "tmp"));
  ASSERT_TRUE(r.result.ok()) << r.output;
  const fs::path page = out / "Files" / "1.swf";
  EXPECT_FALSE(fs::exists(out / "Files" / "2.swf"));
  const std::u16string text = lwtest::MovieText(page);
  EXPECT_NE(text.find(u"Above the photo."), std::u16string::npos);
  EXPECT_NE(text.find(u"Below the photo."), std::u16string::npos);
  // One picture, between 150 and 300 pixels an inch of its place on the page.
  const auto sizes = JpegSizes(page);
  ASSERT_EQ(sizes.size(), 1u);
  const double inches_wide = cx / 914400.0, inches_high = cy / 914400.0;
  EXPECT_GE(sizes[0].first, 150 * inches_wide);
  EXPECT_LE(sizes[0].first, 300 * inches_wide + 1);
  EXPECT_GE(sizes[0].second, 150 * inches_high);
  EXPECT_LE(sizes[0].second, 300 * inches_high + 1);
}

// Two conversions at once, of two documents, give the publications each
// gives alone, byte for byte.
TEST_F(ConversionFaultsSlow, TwoConversionsAtOnceKeepToTheirDocuments) {
  const fs::path docs = dir_ / "docs";
  fs::create_directories(docs);
  apptest::WriteBytes(docs / "alpha.rtf", Letter("Alpha", 3));
  apptest::WriteBytes(docs / "beta.rtf", Letter("Beta", 2));
  // Both alone, in one temporary folder, as one person converting twice.
  const fs::path shared = dir_ / "tmp";
  const Run alpha = Convert(Conversion(docs / "alpha.rtf", dir_ / "alone" / "alpha", shared));
  const Run beta = Convert(Conversion(docs / "beta.rtf", dir_ / "alone" / "beta", shared));
  ASSERT_TRUE(alpha.result.ok()) << alpha.output;
  ASSERT_TRUE(beta.result.ok()) << beta.output;
  // Both at once, in the same temporary folder.
  const std::vector<lw::RunResult> together =
      lw::run_programs({Conversion(docs / "alpha.rtf", dir_ / "together" / "alpha", shared),
                        Conversion(docs / "beta.rtf", dir_ / "together" / "beta", shared)},
                       300s);
  ASSERT_TRUE(together[0].ok());
  ASSERT_TRUE(together[1].ok());
  for (const char* name : {"alpha", "beta"}) {
    const auto alone = Snapshot(dir_ / "alone" / name);
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(Snapshot(dir_ / "together" / name), alone) << name;
  }
  EXPECT_NE(lwtest::MovieText(dir_ / "together" / "alpha" / "Files" / "3.swf").find(u"Alpha"), std::u16string::npos);
  EXPECT_NE(lwtest::MovieText(dir_ / "together" / "beta" / "Files" / "2.swf").find(u"Beta"), std::u16string::npos);
  ExpectNothingLeft(shared, "together");
}

// A converter killed while the office lays its document out: the office
// ends within about two seconds, the earlier publication stays as it was,
// and the next start removes what the killed one left.
TEST_F(ConversionFaultsSlow, AKilledConverterTakesItsOfficeAlong) {
  const fs::path docs = dir_ / "docs";
  fs::create_directories(docs);
  apptest::WriteBytes(docs / "long.rtf", Letter("Long", 150));
  apptest::WriteBytes(docs / "short.rtf", Letter("Short", 1));
  const fs::path out = dir_ / "out";
  const fs::path temp = dir_ / "tmp";
  WriteEarlierPublication(out);
  const auto earlier = Snapshot(out);

  lw::ChildProcess converter;
  ASSERT_TRUE(converter.start(Conversion(docs / "long.rtf", out, temp)));
  // Killed once its office has begun the work.
  const fs::path own = temp / ("leafwright-" + std::to_string(geteuid()));
  bool working = false;
  for (const auto start = Clock::now(); !working && Clock::now() - start < 60s;) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(own, ec))
      if (e.path().filename() == "started") working = true;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(working) << "the office never began";
  ASSERT_FALSE(ProcessesOf(temp).empty());
  kill(converter.pid(), SIGKILL);
  converter.wait(10s);
  EXPECT_LT(WaitForNoProcessOf(temp, 10s), 3s) << "the office outlived its converter";
  const auto afterKill = Snapshot(out);
  for (const auto& [name, bytes] : earlier) EXPECT_EQ(afterKill.count(name) ? afterKill.at(name) : "<gone>", bytes) << name;
  std::error_code ec;
  EXPECT_FALSE(fs::is_empty(own, ec)) << "the killed conversion's work folder";

  // The next start: the killed conversion's folders go, the new
  // publication takes the earlier one's place.
  const Run next = Convert(Conversion(docs / "short.rtf", out, temp));
  ASSERT_TRUE(next.result.ok()) << next.output;
  ExpectNothingLeft(temp, "the next start");
  const auto now = Snapshot(out);
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(out)) top.push_back(entry.path().filename().string());
  for (const std::string& name : top) EXPECT_EQ(name.rfind(".leafwright-", 0), std::string::npos) << name;
  EXPECT_EQ(now.at("notes.txt"), "mine");
  EXPECT_EQ(now.count("Files/2.swf"), 0u);
}

}  // namespace
