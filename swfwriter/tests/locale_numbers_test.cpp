// Option numbers of the swf device read the same under a locale whose
// decimal separator is a comma. Such a locale is rarely installed, so the test
// builds a tiny one (numbers only) into its output folder with localedef.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/tags/swf.h"
#include "testsupport/swf_reader.h"

namespace {

// Runs a program found on PATH with its argument vector (no shell), its
// output discarded, and waits for it.
void RunQuietly(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Switches LC_NUMERIC to a locale with a decimal comma while it lives;
// ok() is false when no such locale could be made.
class CommaLocale {
 public:
  CommaLocale() {
    const char *numeric = setlocale(LC_NUMERIC, nullptr);
    old_numeric_ = numeric ? numeric : "C";
    const char *locpath = getenv("LOCPATH");
    had_locpath_ = locpath != nullptr;
    if (locpath) old_locpath_ = locpath;

    std::string dir = lwtest::TestOutputDir("locale_numbers").string();
    std::string source = dir + "/comma.src";
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                             "END LC_NUMERIC\n";
    // Warnings about the categories left out are expected.
    RunQuietly({"localedef", "-c", "-i", source, "-f", "ANSI_X3.4-1968", dir + "/comma"});
    setenv("LOCPATH", dir.c_str(), 1);
    ok_ = setlocale(LC_NUMERIC, "comma") != nullptr && strcmp(localeconv()->decimal_point, ",") == 0;
  }
  ~CommaLocale() { restore(); }
  void restore() {
    setlocale(LC_NUMERIC, old_numeric_.c_str());
    if (had_locpath_)
      setenv("LOCPATH", old_locpath_.c_str(), 1);
    else
      unsetenv("LOCPATH");
  }
  bool ok() const { return ok_; }

 private:
  std::string old_numeric_, old_locpath_;
  bool had_locpath_ = false;
  bool ok_ = false;
};

}  // namespace

TEST(DeviceOptionNumbers, ADecimalCommaLocaleChangesNothing) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be made (localedef missing?)";
  // The locale bites: the C library's own reading stops at the point.
  ASSERT_EQ(strtod("0.5", nullptr), 0.0);

  gfxdevice dev;
  gfxdevice_swf_init(&dev);
  EXPECT_EQ(dev.setparameter(&dev, "framerate", "0.5"), 1);
  comma.restore();
  dev.startpage(&dev, 10, 10);
  dev.endpage(&dev);
  gfxresult *result = dev.finish(&dev);
  ASSERT_NE(result, nullptr);
  SWF *swf = (SWF *)result->internal;
  EXPECT_EQ(swf->frameRate, 128);  // 0.5 frames per second in 8.8
  result->destroy(result);
}
