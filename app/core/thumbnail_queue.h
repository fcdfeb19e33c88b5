// The pages' thumbnails off the page loop: the loop hands each page's body
// picture (the picture file's bytes, read before the next page overwrites
// the file) to the queue, and a few worker threads rasterise the pictures
// and write the JPEG files while the loop goes on with the next pages. Each
// thumbnail depends only on its own picture, so the files are the same
// whatever order the workers take them in.
//
// As in the loop itself, a thumbnail that cannot be made leaves no JPEG for
// its page and nothing else changes. The driver waits for the queue before
// it writes the publication's description; a conversion that fails or is
// stopped cancels the queue, which leaves none of its JPEG files behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"

class CThumbnailQueue {
 public:
  // Turns one picture file into a JPEG file; the default is SaveThumbnail.
  // A JPEG that could not be written sets *writeError (an errno value).
  using Writer = BOOL (*)(const CString& pictureFile, const CString& jpegPath, int* writeError);

  // scratchFolder (ending in a separator) holds each worker's copy of the
  // picture it works on. workers 0: a few, by the machine's processors.
  explicit CThumbnailQueue(const CString& scratchFolder, int workers = 0, Writer writer = nullptr);
  ~CThumbnailQueue();  // cancels
  CThumbnailQueue(const CThumbnailQueue&) = delete;
  CThumbnailQueue& operator=(const CThumbnailQueue&) = delete;

  // Queues a page's thumbnail. Blocks while the workers are a few pictures
  // behind, so that the pictures waiting stay few whatever the page count.
  void Add(std::vector<uint8_t> picture, const CString& jpegPath);
  // Waits until every queued thumbnail has been made (or found impossible);
  // the JPEG files written are then the publication's, which a later
  // Cancel leaves alone.
  void Finish();
  // Drops what is still queued, waits for the pictures in hand and removes
  // every JPEG file the queue wrote since the last Finish.
  void Cancel();

  // How many thumbnails were written, and how many could not be made.
  int Written() const;
  int Failed() const;
  // The first JPEG that could not be written (not merely not drawn): its
  // errno value, and its path in *jpegPath; 0 when every write succeeded.
  int WriteError(CString* jpegPath) const;

 private:
  struct Job {
    std::vector<uint8_t> picture;
    CString jpegPath;
  };
  void Work(int index);

  const CString m_scratchFolder;
  const Writer m_writer;
  size_t m_limit;  // jobs queued at most
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Job> m_jobs;
  int m_busy = 0;
  bool m_closing = false;
  int m_failed = 0;
  int m_writtenCount = 0;
  int m_writeError = 0;
  CString m_writeErrorPath;
  std::vector<CString> m_written;  // since the last Finish
  std::vector<std::thread> m_workers;
};
