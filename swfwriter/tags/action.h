// Lists of SWF actions (bytecode for DoAction tags and button conditions).
//
// A list is handled through its last action: each constructor takes the
// current last action (or null to start a list) and returns the new last one.
// Every action knows the list's first action through `parent`; the first
// action's parent is itself.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_ACTION_H
#define LEAFWRIGHT_SWFWRITER_TAGS_ACTION_H

#include "swfwriter/tags/swf.h"

enum { ACTION_INLINE_SIZE = 24 };

typedef struct ACTION {
  U8 op;  // codes of 0x80 and above carry data
  U16 len;
  U8 *data;  // separate block owned by the action, or inline_data
  struct ACTION *next;
  struct ACTION *prev;
  struct ACTION *parent;
  U8 inline_data[ACTION_INLINE_SIZE];
} ACTION;

// Appends an action. With null data and len above 0, `data` points at zeroed
// room for the caller to fill (inline up to ACTION_INLINE_SIZE bytes, else a
// block of its own); given data becomes the list's to free (mem_free).
ACTION *swf_ActionNew(ACTION *last, U8 op, U8 *data, int len);
// Writes the whole list (from its first action); no End action is added.
int swf_ActionWrite(TAG *tag, ACTION *action);
void swf_ActionFree(ACTION *action);

ACTION *action_NextFrame(ACTION *last);
ACTION *action_PreviousFrame(ACTION *last);
ACTION *action_Stop(ACTION *last);
ACTION *action_Pop(ACTION *last);
ACTION *action_GetVariable(ACTION *last);
ACTION *action_SetVariable(ACTION *last);
ACTION *action_CallFunction(ACTION *last);
ACTION *action_GetMember(ACTION *last);
ACTION *action_CallMethod(ACTION *last);
ACTION *action_End(ACTION *last);
// Strings too long for an action's 16-bit length are refused with a warning
// (the list is returned unchanged).
ACTION *action_PushString(ACTION *last, const char *s);
ACTION *action_PushFloat(ACTION *last, float f);
ACTION *action_PushInt(ACTION *last, int n);
ACTION *action_PushIntAndRoot(ACTION *last, int n);
ACTION *action_GetURL(ACTION *last, const char *url, const char *target);

#endif
