// The simple mail interface: the records MAPISendMail takes and its result
// codes. Leafwright loads "MAPI32.DLL" (libMAPI32.so in the program folder)
// and calls MAPISendMail through a pointer; the library hands the message
// to the desktop's mail program.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"

using LHANDLE = ULONG_PTR;
using FLAGS = uint32_t;

inline constexpr uint32_t MAPI_ORIG = 0;
inline constexpr uint32_t MAPI_TO = 1;
inline constexpr uint32_t MAPI_CC = 2;
inline constexpr uint32_t MAPI_BCC = 3;

// Message flags.
inline constexpr FLAGS MAPI_UNREAD = 0x1;
inline constexpr FLAGS MAPI_RECEIPT_REQUESTED = 0x2;
inline constexpr FLAGS MAPI_SENT = 0x4;

// MAPISendMail flags.
inline constexpr FLAGS MAPI_LOGON_UI = 0x1;
inline constexpr FLAGS MAPI_NEW_SESSION = 0x2;
inline constexpr FLAGS MAPI_DIALOG = 0x8;

// Results.
inline constexpr uint32_t SUCCESS_SUCCESS = 0;
inline constexpr uint32_t MAPI_USER_ABORT = 1;
inline constexpr uint32_t MAPI_E_FAILURE = 2;
inline constexpr uint32_t MAPI_E_LOGIN_FAILURE = 3;
inline constexpr uint32_t MAPI_E_INSUFFICIENT_MEMORY = 5;
inline constexpr uint32_t MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr uint32_t MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
inline constexpr uint32_t MAPI_E_BAD_RECIPTYPE = 15;
inline constexpr uint32_t MAPI_E_INVALID_RECIPS = 25;

struct MapiRecipDesc {
  uint32_t ulReserved;
  uint32_t ulRecipClass;  // MAPI_TO, ...
  char* lpszName;         // display name
  char* lpszAddress;      // "SMTP:" and the address
  uint32_t ulEIDSize;
  void* lpEntryID;
};
using lpMapiRecipDesc = MapiRecipDesc*;

struct MapiFileDesc {
  uint32_t ulReserved;
  uint32_t flFlags;
  uint32_t nPosition;
  char* lpszPathName;  // the file to attach
  char* lpszFileName;  // the name the recipient sees
  void* lpFileType;
};
using lpMapiFileDesc = MapiFileDesc*;

struct MapiMessage {
  uint32_t ulReserved;
  char* lpszSubject;
  char* lpszNoteText;
  char* lpszMessageType;
  char* lpszDateReceived;
  char* lpszConversationID;
  FLAGS flFlags;
  lpMapiRecipDesc lpOriginator;
  uint32_t nRecipCount;
  lpMapiRecipDesc lpRecips;
  uint32_t nFileCount;
  lpMapiFileDesc lpFiles;
};
using lpMapiMessage = MapiMessage*;

using LPMAPISENDMAIL = uint32_t (*)(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                    uint32_t reserved);

extern "C" uint32_t MAPISendMail(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                 uint32_t reserved);
