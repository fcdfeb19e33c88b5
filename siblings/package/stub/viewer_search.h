// Where the package stub looks for the viewer Vitrine: where an install put
// it (the prefix the install wrote down for the user, then the user's and
// the machine's usual prefixes), then the program folder that made the
// package, then the folders of PATH (absolute ones only). The first
// executable file found is taken.
#pragma once

#include <string>
#include <vector>

namespace package {

inline constexpr char kViewerName[] = "Vitrine";

struct ViewerPlaces {
  std::string home;           // $HOME
  std::string dataHome;       // $XDG_DATA_HOME, else $HOME/.local/share
  std::string programFolder;  // recorded in the package; may be empty
  std::string path;           // $PATH
};

// The places from the environment and the package's program folder.
ViewerPlaces ViewerPlacesFromEnvironment(const std::string& programFolder);

// The file where an install writes its prefix, one line.
std::string InstallRecordPath(const ViewerPlaces& places);

// The prefix an install recorded: the record must be a regular file of
// this user (or root) that nobody else may write, holding an absolute
// path; empty otherwise.
std::string RecordedPrefix(const std::string& recordPath);

// The candidate paths in the order they are tried.
std::vector<std::string> ViewerCandidates(const ViewerPlaces& places);

// The first candidate that is an executable regular file; empty when none.
std::string FindViewer(const ViewerPlaces& places);

// A program in the absolute folders of a PATH value; empty when none.
std::string FindOnPath(const std::string& name, const std::string& path);

bool IsExecutableFile(const std::string& path);

}  // namespace package
