// Action lists and their constructors.
#include "swfwriter/tags/action.h"

#include <cstring>

// Builds doubly linked lists of SWF actions and writes them into a tag. The constructors below all
// go through this function, which appends one record at the tail and returns it, so calls chain by
// passing the last result back in. swf_ActionWrite and swf_ActionFree go back to the head through
// `parent`, so they accept whichever action of the list the caller holds.
ACTION *swf_ActionNew(ACTION *last, U8 op, U8 *data, int len) {
  // The length is stored in 16 bits. Data that is refused is freed here, because the call had
  // already taken it over.
  if (len < 0 || len > 65535) {
    swf_Print("Warning: action data of %d bytes does not fit an action\n", len);
    mem_free(data);
    return last;
  }
  ACTION *a = (ACTION *)mem_calloc(sizeof(ACTION));
  a->op = op;
  a->len = (U16)len;
  if (data) {
    a->data = data;
  } else if (len > 0) {
    // Room for the caller to fill; never more than the inline buffer holds.
    a->data = len <= ACTION_INLINE_SIZE ? a->inline_data : (U8 *)mem_calloc((size_t)len);
  }
  // `last` may be an earlier action of the list; walking to the tail first keeps the actions
  // behind it from being cut off.
  if (last) {
    while (last->next) last = last->next;
    last->next = a;
    a->prev = last;
    a->parent = last->parent ? last->parent : last;
  } else {
    a->parent = a;
  }
  return a;
}

int swf_ActionWrite(TAG *tag, ACTION *action) {
  if (!tag || !action) return -1;
  ACTION *a = action->parent;
  if (!a) {
    a = action;
    while (a->prev) a = a->prev;
  }
  for (; a; a = a->next) {
    SetU8(tag, a->op);
    // Codes below 0x80 go out as a single byte, without a length field.
    if (a->op & 0x80) {
      SetU16(tag, a->len);
      SetBlock(tag, a->data, a->len);
    }
  }
  return 0;
}

void swf_ActionFree(ACTION *action) {
  if (!action) {
    swf_Print("Warning: freeing zero action");
    return;
  }
  if (!action->parent) {
    swf_Print("Warning: freeing zero action (no parent)");
    return;
  }
  // Starting at the head frees the whole list even when a middle action is passed.
  ACTION *a = action->parent;
  while (a) {
    ACTION *next = a->next;
    // inline_data is part of the record and goes with it, so just a separate block is freed.
    if (a->data && a->data != a->inline_data) mem_free(a->data);
    mem_free(a);
    a = next;
  }
}

ACTION *action_NextFrame(ACTION *last) { return swf_ActionNew(last, 0x04, nullptr, 0); }
ACTION *action_PreviousFrame(ACTION *last) { return swf_ActionNew(last, 0x05, nullptr, 0); }
ACTION *action_Stop(ACTION *last) { return swf_ActionNew(last, 0x07, nullptr, 0); }
ACTION *action_Pop(ACTION *last) { return swf_ActionNew(last, 0x17, nullptr, 0); }
ACTION *action_GetVariable(ACTION *last) { return swf_ActionNew(last, 0x1C, nullptr, 0); }
ACTION *action_SetVariable(ACTION *last) { return swf_ActionNew(last, 0x1D, nullptr, 0); }
ACTION *action_CallFunction(ACTION *last) { return swf_ActionNew(last, 0x3D, nullptr, 0); }
ACTION *action_GetMember(ACTION *last) { return swf_ActionNew(last, 0x4E, nullptr, 0); }
ACTION *action_CallMethod(ACTION *last) { return swf_ActionNew(last, 0x52, nullptr, 0); }
ACTION *action_End(ACTION *last) { return swf_ActionNew(last, 0x00, nullptr, 0); }

namespace {

constexpr U8 kPush = 0x96;
constexpr U8 kGetURL = 0x83;

// Stores the low byte first: 0x01020304 becomes 04 03 02 01.
void put_u32(U8 *p, U32 v) {
  p[0] = (U8)(v & 0xff);
  p[1] = (U8)((v >> 8) & 0xff);
  p[2] = (U8)((v >> 16) & 0xff);
  p[3] = (U8)(v >> 24);
}

}  // namespace

ACTION *action_PushString(ACTION *last, const char *s) {
  if (!s) s = "";
  size_t n = strlen(s);
  // The two extra bytes are the leading type byte and the terminating zero, so the longest string
  // accepted has 65533 bytes.
  if (n + 2 > 65535) {
    swf_Print("Warning: string of %d bytes is too long for an action, not pushed\n", (int)n);
    return last;
  }
  U8 *data = (U8 *)mem_alloc(n + 2);
  data[0] = 0;
  memcpy(data + 1, s, n + 1);
  return swf_ActionNew(last, kPush, data, (int)(n + 2));
}

ACTION *action_PushFloat(ACTION *last, float f) {
  ACTION *a = swf_ActionNew(last, kPush, nullptr, 5);
  U32 bits;
  // Copies the bit pattern; a cast would convert the value to an integer instead.
  memcpy(&bits, &f, 4);
  a->data[0] = 1;
  put_u32(a->data + 1, bits);
  return a;
}

ACTION *action_PushInt(ACTION *last, int n) {
  ACTION *a = swf_ActionNew(last, kPush, nullptr, 5);
  a->data[0] = 7;
  put_u32(a->data + 1, (U32)n);
  return a;
}

ACTION *action_PushIntAndRoot(ACTION *last, int n) {
  // Three values share one push: 5 bytes for n, 5 for the number 1, and 1 + 6 for "_root" with its
  // zero. These 17 bytes fit the inline buffer.
  ACTION *a = swf_ActionNew(last, kPush, nullptr, 17);
  U8 *p = a->data;
  p[0] = 7;
  put_u32(p + 1, (U32)n);
  p[5] = 7;
  put_u32(p + 6, 1);
  p[10] = 0;
  memcpy(p + 11, "_root", 6);
  return a;
}

ACTION *action_GetURL(ACTION *last, const char *url, const char *target) {
  if (!url) url = "";
  if (!target) target = "";
  size_t a = strlen(url), b = strlen(target);
  // Both terminating zeros count towards the length, since they separate the two strings in the
  // data.
  if (a + b + 2 > 65535) {
    swf_Print("Warning: URL and target of %d bytes are too long for an action, not added\n", (int)(a + b));
    return last;
  }
  U8 *data = (U8 *)mem_alloc(a + b + 2);
  memcpy(data, url, a + 1);
  memcpy(data + a + 1, target, b + 1);
  return swf_ActionNew(last, kGetURL, data, (int)(a + b + 2));
}
