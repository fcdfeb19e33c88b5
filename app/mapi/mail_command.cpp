/*
 * Turns a MAPI message into one run of a mail program and its outcome into a MAPI result code.
 * SendThroughMailProgram copies the attachments under names from SafeAttachmentName, has
 * XdgEmailArguments build the arguments around those copies, then runs the program and waits for
 * it. Null strings and null arrays in the message count as empty.
 */
#include "app/mapi/mail_command.h"

#include <strings.h>

#include <chrono>

#include "platform/core/files.h"
#include "platform/core/path.h"
#include "platform/core/run_program.h"
#include "platform/core/utf.h"

namespace lw::mapi {

namespace {

// The mail program usually returns once it has handed the message to the
// composer; one that is still running after this is stopped.
constexpr std::chrono::seconds kMailProgramDeadline{60};
constexpr size_t kMaxNameBytes = 200;
// xdg-email's status for a file that does not exist.
constexpr int kXdgFileNotFound = 2;

bool SafeChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Lets the callers treat a null C string as an empty one, since building a std::string from null
// is undefined.
std::string Text(const char* s) { return s ? s : ""; }

}  // namespace

std::string SafeAttachmentName(const std::string& name) {
  std::string safe;
  for (size_t i = 0; i < name.size();) {
    const char32_t c = lw::utf8_next(name, i);
    safe += SafeChar(c) ? static_cast<char>(c) : '_';
  }
  // Only ASCII is left here, so cutting cannot split a character. 300 letters and ".docx" make 305
  // bytes: the 5 of the extension are kept and the stem is cut to 195. An extension over 100 bytes
  // is dropped, and a dot at the very start does not begin one.
  if (safe.size() > kMaxNameBytes) {
    const size_t dot = safe.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : safe.substr(dot);
    if (ext.size() > kMaxNameBytes / 2) ext.clear();
    safe = safe.substr(0, kMaxNameBytes - ext.size()) + ext;
  }
  // An empty name passes this test too, as the search finds nothing in it.
  if (safe.find_first_not_of('.') == std::string::npos) safe = "attachment";
  return safe;
}

std::string RecipientAddress(const char* address) {
  std::string text = Text(address);
  constexpr size_t kPrefixLength = 5;
  if (text.size() >= kPrefixLength && strncasecmp(text.c_str(), "SMTP:", kPrefixLength) == 0)
    text.erase(0, kPrefixLength);
  return text;
}

std::vector<std::string> XdgEmailArguments(const MapiMessage& message, const std::vector<std::string>& attachments) {
  std::vector<std::string> argv = {"xdg-email", "--utf8"};
  if (message.lpszSubject && *message.lpszSubject) {
    argv.push_back("--subject");
    argv.push_back(message.lpszSubject);
  }
  if (message.lpszNoteText && *message.lpszNoteText) {
    argv.push_back("--body");
    argv.push_back(message.lpszNoteText);
  }
  for (const std::string& path : attachments) {
    argv.push_back("--attach");
    argv.push_back(path);
  }
  for (uint32_t i = 0; message.lpRecips && i < message.nRecipCount; ++i) {
    const MapiRecipDesc& recipient = message.lpRecips[i];
    std::string address = RecipientAddress(recipient.lpszAddress);
    // An address is never taken for an option.
    if (address.empty() || address[0] == '-') continue;
    // A class other than CC or BCC gets no option, so the address stands alone as a main
    // recipient.
    if (recipient.ulRecipClass == MAPI_CC) {
      argv.push_back("--cc");
    } else if (recipient.ulRecipClass == MAPI_BCC) {
      argv.push_back("--bcc");
    }
    argv.push_back(address);
  }
  return argv;
}

uint32_t SendThroughMailProgram(const MapiMessage* message, const std::string& program,
                                const std::string& copyFolder) {
  if (!message) return MAPI_E_FAILURE;
  std::vector<std::string> copies;
  for (uint32_t i = 0; message->lpFiles && i < message->nFileCount; ++i) {
    const MapiFileDesc& file = message->lpFiles[i];
    const std::string source = Text(file.lpszPathName);
    if (source.empty() || !FileExists(source.c_str())) return MAPI_E_ATTACHMENT_NOT_FOUND;
    std::string name = Text(file.lpszFileName);
    if (name.empty()) name = std::string(lw::path_file_name(source));
    // Checked inside the loop, so a message without attachments can still be sent when there is no
    // folder.
    if (copyFolder.empty()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    // The two parts are joined as they are: copyFolder must already end with a separator.
    const std::string target = copyFolder + SafeAttachmentName(name);
    DeleteFileA(target.c_str());
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    copies.push_back(target);
  }
  std::vector<std::string> argv = XdgEmailArguments(*message, copies);
  argv[0] = program;
  // The mail program it opens is the person's: it stays when we end.
  lw::ProgramRun run{argv, "", ""};
  run.ends_with_starter = false;
  const lw::RunResult result = lw::run_program(run, kMailProgramDeadline);
  if (result.ok()) return SUCCESS_SUCCESS;
  // Status 2 means a missing file only when the program ended by itself; other failures all become
  // MAPI_E_FAILURE.
  if (result.outcome == lw::RunOutcome::kExited && result.exit_code == kXdgFileNotFound)
    return MAPI_E_ATTACHMENT_NOT_FOUND;
  return MAPI_E_FAILURE;
}

}  // namespace lw::mapi
