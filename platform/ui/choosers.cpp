/*
 * Turns a file dialog request into the toolkit's terms and gets the answer either from a script or
 * from a real dialog. CFileDialog::DoModal builds one request with the filter and suffix helpers,
 * then looks for an active recorder. If there is one, it logs the request and supplies the answer
 * before any widget is created; otherwise a toolkit dialog runs. The current recorder is
 * process-wide state behind its own mutex, and each recorder links to the one it replaced.
 */
#include "platform/ui/choosers.h"

#include <QDir>
#include <QFileDialog>

#include <algorithm>
#include <cctype>

#include "platform/ui/window_internal.h"

namespace lw::ui {

namespace {

// Guards only the g_recorder pointer; the script and log inside a recorder have their own mutex_.
std::mutex g_recorder_mutex;
ChooserRecorder* g_recorder = nullptr;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Keeps empty parts, so "a||" gives "a", "" and "". ToolkitFileFilter relies on this to see the
// empty pair that ends a filter.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// Wildcards '*' and '?', letters compared without regard to case.
bool Wildcard(const char* p, const char* s) {
  if (!*p) return !*s;
  // A star either matches nothing more or swallows one character and is tried again, so "*.DOC"
  // matches "a.b.doc" by letting the star grow to "a.b".
  if (*p == '*') return Wildcard(p + 1, s) || (*s && Wildcard(p, s + 1));
  if (!*s) return false;
  if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s)))
    return false;
  return Wildcard(p + 1, s + 1);
}

}  // namespace

// Recorders nest: the newest one answers, and the one it displaced is kept for the destructor to
// put back. They must therefore be destroyed in reverse order of creation.
ChooserRecorder::ChooserRecorder(std::vector<ChooserAnswer> answers) : answers_(std::move(answers)) {
  std::lock_guard lock(g_recorder_mutex);
  previous_ = g_recorder;
  g_recorder = this;
}

ChooserRecorder::~ChooserRecorder() {
  std::lock_guard lock(g_recorder_mutex);
  g_recorder = previous_;
}

std::vector<ChooserRequest> ChooserRecorder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ChooserAnswer ChooserRecorder::Answer(const ChooserRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  // The request is logged even when the script has run out, so requests() can be longer than the
  // list of answers.
  return next_ < answers_.size() ? answers_[next_++] : ChooserAnswer::Cancel();
}

ChooserRecorder* ActiveChooserRecorder() {
  std::lock_guard lock(g_recorder_mutex);
  return g_recorder;
}

std::string ToolkitFileFilter(const char* filter) {
  if (!filter) return {};
  std::vector<std::string> parts = Split(filter, '|');
  std::string out;
  // Parts are taken as description and patterns. "Text|*.TXT||" splits into four parts: the first
  // pair is converted, and the second, being empty, ends the loop. A last part without a partner
  // is ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = Trim(parts[i]);
    const std::string patterns = parts[i + 1];
    if (description.empty() && patterns.empty()) break;
    std::string spaced;
    for (const std::string& p : Split(patterns, ';')) {
      const std::string t = Trim(p);
      if (t.empty()) continue;
      if (!spaced.empty()) spaced += ' ';
      spaced += t;
    }
    // The toolkit reads the patterns from the description's last
    // parentheses: the platform's own list there is replaced.
    if (!description.empty() && description.back() == ')') {
      // Only the last parenthesised group is cut, so "Text (old) (*.TXT)" keeps "Text (old)".
      const size_t open = description.rfind('(');
      if (open != std::string::npos) description = Trim(description.substr(0, open));
    }
    if (!out.empty()) out += ";;";
    out += description + " (" + spaced + ")";
  }
  return out;
}

std::string ToolkitDefaultSuffix(const char* extension) {
  if (!extension) return {};
  std::string ext = extension;
  const size_t dot = ext.rfind('.');
  if (dot != std::string::npos) ext = ext.substr(dot + 1);
  // A wildcard cannot serve as a suffix: "*.*" is reduced to "*" and gives an empty result, so
  // DoModal sets no default suffix.
  if (ext.find_first_of("*?") != std::string::npos) return {};
  return ext;
}

bool MatchesFilePatterns(const std::string& name, const std::string& patterns) {
  for (const std::string& p : Split(patterns, ';')) {
    const std::string t = Trim(p);
    if (!t.empty() && Wildcard(t.c_str(), name.c_str())) return true;
  }
  return false;
}

}  // namespace lw::ui

using namespace lw::ui::detail;

const CRuntimeClass* CCommonDialog::ThisClass() {
  return lw::ui::RuntimeClassOf<CCommonDialog, CDialog>("CCommonDialog");
}
const CRuntimeClass* CFileDialog::ThisClass() { return lw::ui::RuntimeClassOf<CFileDialog, CCommonDialog>("CFileDialog"); }

// Null strings become empty ones, because a std::string must not be built from null. The text is
// copied, so the caller's buffers need not outlive the dialog.
CFileDialog::CFileDialog(BOOL open, LPCSTR default_extension, LPCSTR file_name, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : CCommonDialog(parent),
      open_(open),
      default_extension_(default_extension ? default_extension : ""),
      file_name_(file_name ? file_name : ""),
      flags_(flags),
      filter_(filter ? filter : "") {}

INT_PTR CFileDialog::DoModal() {
  return OnGui([&]() -> INT_PTR {
    lw::ui::ChooserRequest request;
    request.kind = lw::ui::ChooserRequest::Kind::kFile;
    request.owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    request.initial = file_name_;
    request.filter = lw::ui::ToolkitFileFilter(filter_.c_str());
    request.default_extension = lw::ui::ToolkitDefaultSuffix(default_extension_.c_str());
    request.open = open_ != FALSE;
    request.flags = flags_;
    if (lw::ui::ChooserRecorder* recorder = lw::ui::ActiveChooserRecorder()) {
      const lw::ui::ChooserAnswer answer = recorder->Answer(request);
      // Cancelling, here or in the real dialog, leaves path_ as it was, so a path from an earlier
      // run is still returned by GetPathName.
      if (!answer.accept) return IDCANCEL;
      path_ = CString(answer.path);
      return IDOK;
    }
    QFileDialog dialog(lw::ui::WidgetOf(request.owner));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Only an open dialog with OFN_FILEMUSTEXIST insists on an existing file; AnyFile also accepts
    // a name that does not exist yet, which saving needs.
    dialog.setFileMode(open_ && (flags_ & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.filter.empty()) dialog.setNameFilter(QString::fromStdString(request.filter));
    // Patterns match without regard to case, as on the platform.
    dialog.setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
    if (!request.default_extension.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.default_extension));
    if (!file_name_.empty()) dialog.selectFile(QString::fromStdString(file_name_));
    // The depth is raised only while exec runs, and each increment needs its matching decrement
    // before any return.
    ++g_modal_depth;
    const int result = dialog.exec();
    --g_modal_depth;
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path_ = CString(dialog.selectedFiles().first().toStdString());
    return IDOK;
  });
}

CString CFileDialog::GetFileName() const {
  // ReverseFind gives -1 when a separator is absent, so the larger result is the last separator of
  // either kind. With neither present, Mid(0) returns the whole path.
  const int slash = std::max(path_.ReverseFind('/'), path_.ReverseFind('\\'));
  return path_.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const {
  // Searching the bare name keeps a dot in a folder from counting: "/v1.2/readme" has no
  // extension, while "a.tar.gz" gives "gz".
  const CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}
