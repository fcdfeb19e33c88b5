// libMAPI32: MAPISendMail for the desktop. The message goes to the mail
// program through xdg-email (see mail_command.h); the attachments are
// copied into the private temporary folder first.
#include <exception>
#include <vector>

#include "app/mapi/mail_command.h"
#include "app/mapi/mapi.h"
#include "platform/core/temp_folder.h"

extern "C" __attribute__((visibility("default"))) uint32_t MAPISendMail(LHANDLE /*session*/,
                                                                         ULONG_PTR /*uiParam*/,
                                                                         lpMapiMessage message, FLAGS /*flags*/,
                                                                         uint32_t /*reserved*/) {
  try {
    std::vector<char> folder(4096);
    const DWORD n = GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
    const std::string copyFolder = n > 0 && n < folder.size() ? std::string(folder.data(), n) : std::string();
    return lw::mapi::SendThroughMailProgram(message, "xdg-email", copyFolder);
  } catch (const std::exception&) {
    return MAPI_E_FAILURE;
  } catch (...) {
    return MAPI_E_FAILURE;
  }
}
