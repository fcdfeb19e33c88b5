// A stand-in for Leafwright in a test program folder: it writes down the
// arguments it was started with, each ended by a NUL, in "launched.<pid>"
// beside itself (written whole, then renamed into place). When a file
// "linger-ms" lies beside it, it waits that many milliseconds first, so a
// test can unload the library that started it while it runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return 2;
  self.resize(static_cast<size_t>(n));
  const std::string folder = self.substr(0, self.rfind('/') + 1);

  std::ifstream linger(folder + "linger-ms");
  int ms = 0;
  if (linger >> ms && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));

  const std::string name = folder + "launched." + std::to_string(getpid());
  {
    std::ofstream out(name + ".part", std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
  }
  return std::rename((name + ".part").c_str(), name.c_str()) == 0 ? 0 : 2;
}
