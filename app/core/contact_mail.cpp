/*
 * Builds a mail to one fixed recipient and hands it to the MAPI library, which is loaded at run
 * time for each send. SendContactMail fills the attachment record and passes it to SendMapiMail,
 * which adds the recipient and the texts and makes the call. The records hold bare pointers, so
 * the buffers behind them must stay alive until that call returns.
 */
#include "app/core/contact_mail.h"

#include <string>
#include <vector>

#include "app/core/output_paths.h"
#include "platform/core/message_box.h"
#include "platform/core/module.h"

#ifndef LW_SUPPORT_ADDRESS
#define LW_SUPPORT_ADDRESS "support@example.org"
#endif

namespace {

// A writable copy of a text, as the mail records take char*.
std::vector<char> Buffer(const std::string& text) { return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1); }

}  // namespace

const char* SupportMailAddress() { return "SMTP:" LW_SUPPORT_ADDRESS; }

int16_t SendMapiMail(HWND owner, const char* subject, const char* body, uint32_t fileCount, MapiFileDesc* files) {
  HMODULE library = LoadLibraryA("MAPI32.DLL");
  auto send = library ? reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(library, "MAPISendMail")) : nullptr;
  // A null send means either no library or a library without the entry point; only the second
  // leaves a handle to free.
  if (!send) {
    MessageBoxA(owner, kNoMapiText, kNoMapiCaption, MB_ICONSTOP);
    if (library) FreeLibrary(library);
    return -1;
  }
  std::vector<char> name = Buffer("Brevik");
  std::vector<char> address = Buffer(SupportMailAddress());
  std::vector<char> subjectText = Buffer(subject ? subject : "");
  std::vector<char> bodyText = Buffer(body ? body : "");
  MapiRecipDesc recipient{};
  recipient.ulRecipClass = MAPI_TO;
  recipient.lpszName = name.data();
  recipient.lpszAddress = address.data();
  MapiMessage message{};
  message.lpszSubject = subjectText.data();
  message.lpszNoteText = bodyText.data();
  message.flFlags = MAPI_SENT;
  message.nRecipCount = 1;
  message.lpRecips = &recipient;
  message.nFileCount = fileCount;
  message.lpFiles = files;
  // With session 0, these flags let MAPI open a new session, ask for a logon if it needs one, and
  // show the message before it is sent.
  const uint32_t result = send(0, reinterpret_cast<ULONG_PTR>(owner), &message,
                               MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG, 0);
  // Not before the call has returned: send points into this library.
  FreeLibrary(library);
  if (result != SUCCESS_SUCCESS && result != MAPI_USER_ABORT) {
    AfxMessageBox(kMailNotSentText, MB_OK);
    return -1;
  }
  return 0;
}

int16_t SendContactMail(HWND owner, const CString& inputFile) {
  std::vector<char> path = Buffer(inputFile.str());
  // The file name is the text after the last separator, empty without one.
  const CString folder = FolderOf(inputFile);
  std::vector<char> fileName = Buffer(folder.IsEmpty() ? std::string() : FileNameOf(inputFile).str());
  MapiFileDesc attachment{};
  attachment.lpszPathName = path.data();
  attachment.lpszFileName = fileName.data();
  return SendMapiMail(owner, kContactSubject, kContactBody, 1, &attachment);
}
