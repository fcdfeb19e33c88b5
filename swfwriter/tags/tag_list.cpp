// The tag list, tag headers and writing whole movies.
#include <cerrno>
#include <cstring>

#include "swfwriter/tags/swf.h"

// Keeps the linked tag list and turns it into movie bytes. Inserting does not set a movie's
// firstTag, so whoever starts a list must do that. Tag sizes come from running the write functions
// with a null writer, so measuring and writing share one header choice; WriteSWF measures first
// because the file length stands ahead of the tags. An unfolded sprite is a DefineSprite tag
// followed in the list by its child tags up to End: its header length covers them, but each is
// written by its own WriteTag call.
TAG *InsertTag(TAG *after, U16 id) {
  TAG *t = (TAG *)mem_calloc(sizeof(TAG));
  t->id = id;
  if (after) {
    t->prev = after;
    t->next = after->next;
    after->next = t;
    if (t->next) t->next->prev = t;
  }
  return t;
}

TAG *InsertTagCopy(TAG *after, const TAG *src) {
  if (!src) return nullptr;
  TAG *t = InsertTag(after, src->id);
  // The copy gets its own buffer through SetBlock, and its read and bit cursors start at zero
  // wherever those of src stand.
  SetBlock(t, src->data, (int)src->len);
  return t;
}

TAG *DeleteTag(SWF *swf, TAG *tag) {
  if (!tag) return nullptr;
  TAG *next = tag->next;
  // A null swf suits a tag outside a movie's list. For a movie's first tag swf must be given, or
  // firstTag would keep pointing at freed memory.
  if (swf && swf->firstTag == tag) swf->firstTag = next;
  if (tag->prev) tag->prev->next = next;
  if (next) next->prev = tag->prev;
  mem_free(tag->data);
  mem_free(tag);
  return next;
}

void FreeTags(SWF *swf) {
  if (!swf) return;
  TAG *t = swf->firstTag;
  while (t) {
    // Taken before the free, because t cannot be read afterwards.
    TAG *next = t->next;
    mem_free(t->data);
    mem_free(t);
    t = next;
  }
  swf->firstTag = nullptr;
}

SWF *CopySWF(const SWF *swf) {
  if (!swf) return nullptr;
  SWF *copy = (SWF *)mem_alloc(sizeof(SWF));
  *copy = *swf;
  // The struct copy also took the source's list pointer. Clearing it keeps the two movies from
  // sharing tags and lets the loop set it from the first copy.
  copy->firstTag = nullptr;
  TAG *last = nullptr;
  for (const TAG *t = swf->firstTag; t; t = t->next) {
    last = InsertTagCopy(last, t);
    if (!copy->firstTag) copy->firstTag = last;
  }
  return copy;
}

namespace {

bool always_long_header(U16 id) {
  switch (id) {
    // These tags get the 6-byte header even when their length is below 63.
    case ST_DEFINEBITSLOSSLESS:
    case ST_DEFINEBITSLOSSLESS2:
    case ST_SOUNDSTREAMBLOCK:
    case ST_DEFINEBITS:
    case ST_DEFINEBITSJPEG2:
    case ST_DEFINEBITSJPEG3:
      return true;
    default:
      return false;
  }
}

// A partial write counts as a failure too.
bool write_all(WRITER *writer, const void *data, int n) { return writer->write(writer, data, n) == n; }

}  // namespace

int WriteTag(WRITER *writer, TAG *tag) {
  if (!tag) return -1;
  U32 length = tag->id == ST_DEFINESPRITE ? GetSpriteLen(tag) : tag->len;
  bool short_header = length < 63 && !always_long_header(tag->id);
  if (writer) {
    if (short_header) {
      // The id sits above six length bits: id 9 with length 3 gives 0x243, written as 43 02.
      U16 raw = (U16)(((tag->id & 0x3ff) << 6) | length);
      U8 b[2] = {(U8)(raw & 0xff), (U8)(raw >> 8)};
      if (!write_all(writer, b, 2)) {
        swf_Print("WriteTag() failed: Short Header.\n");
        return -1;
      }
    } else {
      // 63 in the length bits announces a 32-bit length, so a body of exactly 63 bytes already
      // needs this form.
      U16 raw = (U16)(((tag->id & 0x3ff) << 6) | 63);
      U8 b[2] = {(U8)(raw & 0xff), (U8)(raw >> 8)};
      if (!write_all(writer, b, 2)) {
        swf_Print("WriteTag() failed: Long Header (1).\n");
        return -1;
      }
      U8 l[4] = {(U8)(length & 0xff), (U8)((length >> 8) & 0xff), (U8)((length >> 16) & 0xff),
                 (U8)(length >> 24)};
      if (!write_all(writer, l, 4)) {
        swf_Print("WriteTag() failed: Long Header (2).\n");
        return -1;
      }
    }
    if (tag->len) {
      if (tag->data) {
        if (!write_all(writer, tag->data, (int)tag->len)) {
          swf_Print("WriteTag() failed: Data.\n");
          return -1;
        }
      } else {
        swf_Print("WriteTag(): Tag Data Error, id=%i\n", tag->id);
      }
    }
  }
  // Counts this tag's header and own body only, so a sum over the list does not count sprite
  // children twice. A sprite with a 4-byte body, followed by an empty ShowFrame and End, stores
  // length 8 but returns 6.
  return (int)tag->len + (short_header ? 2 : 6);
}

int WriteTagToFile(int fd, TAG *tag) {
  if (fd < 0) return WriteTag(nullptr, tag);
  WRITER writer;
  filewriter_init(&writer, fd);
  int ret = WriteTag(&writer, tag);
  writer.finish(&writer);
  return ret;
}

U32 GetSpriteLen(TAG *tag) {
  if (!tag) return 0;
  // A body of five bytes or more already contains the sprite's tags. IsFoldedSprite draws the same
  // line with len > 4, and the two must agree.
  if (tag->len >= 5) return tag->len;
  U32 total = tag->len;
  for (TAG *t = tag->next; t; t = t->next) {
    // Stopping at the next sprite also keeps WriteTag from calling back into this function.
    if (t->id == ST_DEFINESPRITE) break;
    total += (U32)WriteTag(nullptr, t);
    if (t->id == ST_END) break;
  }
  return total;
}

int IsFoldedSprite(const TAG *tag) { return tag && tag->id == ST_DEFINESPRITE && tag->len > 4 ? 1 : 0; }

int WriteFileAttributes(SWF *swf, WRITER *writer) {
  if (!swf) return 0;
  TAG *attributes = nullptr;
  bool as2 = false, as3 = false;
  for (TAG *t = swf->firstTag; t; t = t->next) {
    // With several such tags the last one in the list counts.
    if (t->id == ST_FILEATTRIBUTES) attributes = t;
    if (t->id == ST_DOABC) as3 = true;
    if (t->id == ST_DOACTION || t->id == ST_DOINITACTION) as2 = true;
    // The length test must come first, as an empty tag may have no data to look at.
    if (t->id == ST_PLACEOBJECT2 && t->len > 0 && (t->data[0] & 0x80)) as2 = true;
  }
  if (as2 && as3) swf_Print("Warning: File contains both flash 8 and flash 9 actionscript\n");
  // Below version 9 nothing is written or measured, even if the list holds such a tag; WriteSWF
  // passes over it in both of its loops.
  if (swf->version < 9) return 0;
  if (attributes) {
    // Measuring gives the size of the tag that will be written, so that the
    // file length in the header matches what is written.
    if (!writer) return WriteTag(nullptr, attributes);
    return WriteTag(writer, attributes) < 0 ? -1 : 0;
  }
  TAG *t = InsertTag(nullptr, ST_FILEATTRIBUTES);
  // Bit 8 is set by default and cleared only when the list has the older script tags and no DoABC.
  U32 flags = swf->fileAttributes | 8;
  if (as2 && !as3) flags &= ~8u;
  SetU32(t, flags);
  int ret;
  // The two modes return different things: writing gives 0 or -1, measuring gives the byte count.
  if (writer)
    ret = WriteTag(writer, t) < 0 ? -1 : 0;
  else
    ret = WriteTag(nullptr, t);
  DeleteTag(nullptr, t);
  return ret;
}

namespace {

void build_header(TAG *header, const SWF *swf) {
  // Rewinding lets the same tag be built twice. The second build has the same length, since only
  // the frame count changes and it always takes two bytes.
  header->len = 0;
  header->writeBit = 0;
  swf_SetRect(header, &swf->movieSize);
  SetU16(header, swf->frameRate);
  SetU16(header, swf->frameCount);
}

}  // namespace

int WriteSWF(WRITER *writer, SWF *swf) {
  if (!writer || !swf) return -1;
  U32 start = writer->pos;

  // Measuring pass: exactly the bytes the writing pass below will write.
  // FileAttributes tags in the list are skipped there; the one that counts is
  // measured by WriteFileAttributes.
  U32 total = 0;
  int frames = 0;
  int level = 0;
  if (swf->firstTag) total += (U32)WriteFileAttributes(swf, nullptr);
  for (TAG *t = swf->firstTag; t; t = t->next) {
    if (t->id != ST_FILEATTRIBUTES) total += (U32)WriteTag(nullptr, t);
    // level is above 0 inside an unfolded sprite, whose ShowFrame tags belong to its own timeline.
    // At level 0 an End not preceded by ShowFrame closes one more frame.
    if (t->id == ST_DEFINESPRITE && !IsFoldedSprite(t))
      level++;
    else if (t->id == ST_END && level > 0)
      level--;
    else if (t->id == ST_SHOWFRAME && level == 0)
      frames++;
    else if (t->id == ST_END && level == 0 && t->prev && t->prev->id != ST_SHOWFRAME)
      frames++;
  }

  TAG header;
  memset(&header, 0, sizeof header);
  build_header(&header, swf);
  U32 header_len = header.len + 8;
  // Mode 8 leaves out the 8 bytes of signature, version and file length.
  if (swf->compressed == 8) header_len -= 8;
  // The file length is always what is written, also for a movie without tags.
  swf->fileSize = header_len + total;
  if (total != 0) {
    swf->frameCount = (U16)frames;
    build_header(&header, swf);
  }

  bool compress = false;
  if (swf->compressed != 8) {
    // The first 8 bytes go straight to writer, uncompressed; only what follows passes through the
    // deflater. The length stored in them is the uncompressed one.
    compress = swf->compressed == 1 || (swf->compressed == 0 && swf->version >= 6);
    U8 magic[8] = {(U8)(compress ? 'C' : 'F'), 'W', 'S', swf->version, (U8)(swf->fileSize & 0xff),
                   (U8)((swf->fileSize >> 8) & 0xff), (U8)((swf->fileSize >> 16) & 0xff),
                   (U8)(swf->fileSize >> 24)};
    if (!write_all(writer, magic, 8)) {
      swf_Print("WriteSWF() failed: Header.\n");
      mem_free(header.data);
      return -1;
    }
  }

  WRITER deflater;
  WRITER *out = writer;
  if (compress) {
    deflate_init(&deflater, writer);
    out = &deflater;
  }
  int ret = 0;
  int written = out->write(out, header.data, (int)header.len);
  if (written != (int)header.len) {
    int saved = errno;
    swf_Print("ret:%d\n", written);
    swf_Print("write: %s\n", strerror(saved));
    swf_Print("WriteSWF() failed: Header.\n");
    ret = -1;
  }
  mem_free(header.data);
  if (ret == 0 && swf->firstTag && WriteFileAttributes(swf, out) < 0) ret = -1;
  for (TAG *t = swf->firstTag; ret == 0 && t; t = t->next) {
    if (t->id == ST_FILEATTRIBUTES) continue;
    if (WriteTag(out, t) < 0) ret = -1;
  }
  if (compress) {
    deflater.finish(&deflater);
    // A write the output writer did not take, also one during the final
    // flush, fails the movie.
    if (deflater.error) ret = -1;
    if (ret < 0) return -1;
    // Measuring cannot tell the compressed size, so it is taken from how far writer has moved,
    // including those first 8 bytes.
    return (int)(writer->pos - start);
  }
  if (ret < 0) return -1;
  return (int)(header_len + total);
}

int SaveSWF(int fd, SWF *swf) {
  WRITER writer;
  // With a negative fd the whole movie still runs through a null writer, so the size is returned
  // and fileSize and frameCount are updated as in a real save.
  if (fd >= 0)
    filewriter_init(&writer, fd);
  else
    nullwriter_init(&writer);
  int ret = WriteSWF(&writer, swf);
  writer.finish(&writer);
  return ret;
}
