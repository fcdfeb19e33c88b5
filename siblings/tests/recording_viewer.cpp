// A stand-in for Vitrine and the desktop opener in the package tests: it
// writes its arguments, one a line, to $LW_RECORD_FILE, the path it was
// started as to $LW_RECORD_FILE.program, and copies the movie named after
// "/f" (or its only argument) to $LW_RECORD_FILE.swf while the movie is
// still there.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("LW_RECORD_FILE");
  if (!record) return 2;
  std::ofstream(std::string(record) + ".program") << argv[0] << "\n";
  std::ofstream out(record, std::ios::app);
  std::string movie;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    out << a << "\n";
    size_t f = a.find("/f ");
    movie = f == std::string::npos ? a : a.substr(f + 3);
  }
  std::ifstream in(movie, std::ios::binary);
  std::ofstream copy(std::string(record) + ".swf", std::ios::binary);
  copy << in.rdbuf();
  return 0;
}
