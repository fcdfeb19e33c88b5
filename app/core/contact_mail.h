// The problem report the finish page sends: the message and the mail
// routine that hands it to the mail system through "MAPI32.DLL".
#pragma once

#include <cstdint>

#include "app/mapi/mapi.h"
#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// The maker's support address, with its address-type prefix (a build setting).
const char* SupportMailAddress();

inline constexpr const char* kContactSubject = "Brevik PDF to Flash conversion issue";
inline constexpr const char* kContactBody =
    "Please indicate the conversion issue below and we'll look into the PDF and reply with possible solution.";
inline constexpr const char* kNoMapiText =
    "To use Send Mail, you must have a MAPI-compliant mail program. Please install one and try again.";
inline constexpr const char* kNoMapiCaption = "Send Mail Error";
inline constexpr const char* kMailNotSentText = "Failed to send mail message.";

// Sends a message with the attachments: 0 when it was handed to the mail
// system or the user cancelled it, -1 otherwise (after a message box).
// `owner` owns the message boxes.
int16_t SendMapiMail(HWND owner, const char* subject, const char* body, uint32_t fileCount, MapiFileDesc* files);

// The finish page's contact action for the input document: one attachment,
// the document, under its own file name.
int16_t SendContactMail(HWND owner, const CString& inputFile);
