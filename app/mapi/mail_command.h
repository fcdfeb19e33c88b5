// How libMAPI32 hands a message to the desktop's mail program: xdg-email
// with an argument vector. xdg-email is a shell script that, for some mail
// programs, puts the attachment's path back into a command line, so every
// attachment is first copied into the private temporary folder under a name
// made only of letters, digits, '.', '_' and '-'.
#pragma once

#include <string>
#include <vector>

#include "app/mapi/mapi.h"

namespace lw::mapi {

// The name an attachment's copy gets: every character other than ASCII
// letters, digits, '.', '_' and '-' becomes '_' (one per character, not per
// byte), the extension is kept, the name is held to 200 bytes, and a name
// that is empty or only dots becomes "attachment".
std::string SafeAttachmentName(const std::string& name);

// The recipient's address without its address-type prefix ("SMTP:").
std::string RecipientAddress(const char* address);

// The argument vector for xdg-email: subject, body, each copied attachment,
// then the recipients' addresses.
std::vector<std::string> XdgEmailArguments(const MapiMessage& message, const std::vector<std::string>& attachments);

// MAPISendMail's work, with the mail program and the folder for the copies
// given (the library passes "xdg-email" and the private temporary folder).
uint32_t SendThroughMailProgram(const MapiMessage* message, const std::string& program,
                                const std::string& copyFolder);

}  // namespace lw::mapi
