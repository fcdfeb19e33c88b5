/*
 * Runs picture-to-JPEG jobs on a fixed set of threads that share one deque, one mutex and one
 * condition variable. Add puts a job in, Work takes it out, and m_busy counts the jobs taken but
 * not yet settled, so Finish and Cancel can tell when nothing is in hand. File writing and
 * deletion happen outside the lock.
 */
#include "app/core/thumbnail_queue.h"

#include <algorithm>
#include <fstream>

#include "app/core/sibling_calls.h"
#include "platform/core/files.h"
#include "platform/core/process.h"

namespace {

// A worker a processor but the page loop's: the office has laid the whole
// document out before the first page is made, so the thumbnails need not
// wait for a few.
constexpr int kMaxWorkers = 6;

// A conversion held to a few processors runs no more workers than they hold.
int DefaultWorkers() { return std::clamp(lw::usable_processors() - 1, 1, kMaxWorkers); }

bool WriteScratch(const CString& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk shows up in fail() and a picture cut short is not
  // handed on.
  out.close();
  return !out.fail();
}

}  // namespace

CThumbnailQueue::CThumbnailQueue(const CString& scratchFolder, int workers, Writer writer)
    : m_scratchFolder(scratchFolder), m_writer(writer ? writer : &SaveThumbnail) {
  const int count = workers > 0 ? std::min(workers, kMaxWorkers) : DefaultWorkers();
  // Four usable processors give three workers, and so at most six waiting jobs besides the three
  // in hand.
  m_limit = static_cast<size_t>(count) * 2;
  for (int i = 0; i < count; ++i) m_workers.emplace_back([this, i] { Work(i); });
}

CThumbnailQueue::~CThumbnailQueue() {
  Cancel();
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  // Cancel has emptied the deque, so a woken worker finds no job and leaves its loop. The joins
  // come before the members the workers use are destroyed.
  m_changed.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void CThumbnailQueue::Add(std::vector<uint8_t> picture, const CString& jpegPath) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_jobs.size() < m_limit || m_closing; });
  if (m_closing) return;
  m_jobs.push_back(Job{std::move(picture), jpegPath});
  m_changed.notify_all();
}

void CThumbnailQueue::Finish() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_jobs.empty() && m_busy == 0; });
  m_written.clear();
}

void CThumbnailQueue::Cancel() {
  std::vector<CString> written;
  {
    std::unique_lock lock(m_mutex);
    m_jobs.clear();
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_busy == 0; });
    // A worker adds its path before it lowers m_busy, under one lock, so no finished file is
    // missed here.
    written.swap(m_written);
  }
  for (const CString& path : written) DeleteFileA(path.GetString());
}

int CThumbnailQueue::Written() const {
  std::lock_guard lock(m_mutex);
  return m_writtenCount;
}

int CThumbnailQueue::WriteError(CString* jpegPath) const {
  std::lock_guard lock(m_mutex);
  if (jpegPath) *jpegPath = m_writeErrorPath;
  return m_writeError;
}

int CThumbnailQueue::Failed() const {
  std::lock_guard lock(m_mutex);
  return m_failed;
}

void CThumbnailQueue::Work(int index) {
  CString scratch;
  scratch.Format("%sthumb%d.ed", m_scratchFolder.GetString(), index);
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return !m_jobs.empty() || m_closing; });
    if (m_jobs.empty()) break;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Raised under the same lock that took the job, so Finish cannot see an empty deque and miss
    // this one.
    ++m_busy;
    m_changed.notify_all();  // room for the page loop
    lock.unlock();
    int writeError = 0;
    const bool made = WriteScratch(scratch, job.picture) && m_writer(scratch, job.jpegPath, &writeError);
    if (!made) DeleteFileA(job.jpegPath.GetString());
    lock.lock();
    // A scratch copy that failed leaves writeError at 0 and so counts only in m_failed.
    if (!made && writeError != 0 && m_writeError == 0) {
      m_writeError = writeError;
      m_writeErrorPath = job.jpegPath;
    }
    if (made) {
      m_written.push_back(job.jpegPath);
      ++m_writtenCount;
    } else {
      ++m_failed;
    }
    --m_busy;
    m_changed.notify_all();
  }
  lock.unlock();
  DeleteFileA(scratch.GetString());
}
