/*
 * Implements the Win32 registry calls on two hive files, one for the machine and one for the user.
 * Each call turns its HKEY into a KeyHandle, a path that is looked up afresh in the hives' parsed
 * trees. Reads walk shared, immutable snapshots that are parsed again when the file's identity
 * changes. Writes go through modify, which rereads the file under a lock, runs a callback on that
 * private tree and renames the result into place. HKEY_CLASSES_ROOT merges Software\Classes of
 * both hives, the user's first. The W and A entry points convert text and share the same helpers.
 */
#include "platform/com/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/registry_hive.h"
#include "platform/core/files.h"
#include "platform/core/object_table.h"
#include "platform/core/utf.h"

namespace {

using lw::registry::Hive;
using lw::registry::Key;
using lw::registry::Value;
using Path = std::vector<std::string>;

// The predefined roots as numbers. handle_of compares against these before it asks the object
// table, where the roots are not entered.
constexpr uintptr_t kClassesRoot = 0x80000000u;
constexpr uintptr_t kCurrentUser = 0x80000001u;
constexpr uintptr_t kLocalMachine = 0x80000002u;
// Any one of these bits makes open_key check that the target hive may be written, so asking for
// KEY_ALL_ACCESS on a read-only hive fails at the open.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000 | 0x00080000;

// What a key handle names: a key of one hive, or (classes) a key of the
// merged HKEY_CLASSES_ROOT view, by its path below the view's root.
struct KeyHandle {
  // When set, hive is not consulted for lookups, and path leaves out the Software\Classes prefix
  // that the lookups add.
  bool classes = false;
  Hive hive = Hive::kMachine;
  // Names, not a pointer into a tree: the path is walked again on each call, so a handle notices
  // when its key is deleted.
  Path path;
  REGSAM access = KEY_ALL_ACCESS;
  // A root counts as existing even when its hive holds nothing at that path.
  bool predefined = false;
};

const Path kClassesPrefix = {"Software", "Classes"};

// Index into the per-hive arrays below. Found uses the opposite order for the classes view, with
// the user's key at 0.
int slot(Hive h) { return h == Hive::kMachine ? 0 : 1; }
// Part of the hive and lock file names and the word matched in LW_REGISTRY_READONLY, so changing a
// name here changes all three.
const char* hive_name(Hive h) { return h == Hive::kMachine ? "machine" : "user"; }

// The last tree parsed or written for one hive, with the identity of the file it stands for. The
// path belongs to that identity because the folder is read from the environment on each call. The
// root is shared and const, so a reader can keep an old tree after the entry is replaced.
struct HiveCache {
  bool valid = false;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::shared_ptr<const Key> root;
};

// Guards g_cache only and is not held while a file is read or parsed. Two threads may therefore
// parse the same file at once, and the later remember wins.
std::mutex g_cache_mutex;
HiveCache g_cache[2];
// Held for the whole of modify, including the callback, and taken before g_cache_mutex. A callback
// must not call modify for the same hive, since the mutex is not recursive.
std::mutex g_write_mutex[2];
std::atomic<bool> g_read_only[2];

// A rename over the hive normally shows as a new inode; size and the nanosecond time catch edits
// made in place.
bool same_file(const HiveCache& c, const std::string& path, const struct stat& st) {
  return c.valid && c.path == path && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
         c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// st must describe the very file that root was read from or written to, or a later same_file match
// would serve the wrong tree.
void remember(Hive h, const std::string& path, const struct stat& st, std::shared_ptr<const Key> root) {
  std::lock_guard lock(g_cache_mutex);
  HiveCache& c = g_cache[slot(h)];
  c.valid = true;
  c.path = path;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
  c.root = std::move(root);
}

// A hive is read-only when its flag is set or its name is in the comma-separated environment list.
// For "machine,user" the loop tests characters 0 to 7, then 8 to 12. Spaces are not trimmed:
// "machine, user" matches only the machine hive.
bool read_only(Hive h) {
  if (g_read_only[slot(h)]) return true;
  const char* env = std::getenv("LW_REGISTRY_READONLY");
  if (!env) return false;
  const std::string_view list(env);
  const std::string_view name(hive_name(h));
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// Reads the hive file whole; its identity in *st. ENOENT: an empty hive.
LSTATUS read_hive_file(Hive h, std::unique_ptr<Key>* root, struct stat* st) {
  const std::string path = lw::registry::HivePath(h);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means an empty hive. Other failures must be reported, or modify would
    // replace a file it could not read with a nearly empty one.
    if (errno != ENOENT) return ERROR_CANTREAD;
    *root = std::make_unique<Key>();
    // The zero inode tells current_root that no file was read, so nothing is cached.
    std::memset(st, 0, sizeof *st);
    return ERROR_SUCCESS;
  }
  std::string text;
  // Taken from the open descriptor, not the path, so the identity fits the file being read even if
  // another is renamed over it meanwhile.
  const bool ok = fstat(fd, st) == 0;
  if (ok) lw::read_to_end(fd, &text);
  close(fd);
  if (!ok) return ERROR_CANTREAD;
  *root = lw::registry::ParseHive(text);
  return *root ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// The hive as its file is now (parsed again only when the file changed).
LSTATUS current_root(Hive h, std::shared_ptr<const Key>* root) {
  struct stat st {};
  const std::string path = lw::registry::HivePath(h);
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return ERROR_CANTREAD;
    // One empty tree serves every lookup of a missing hive; it is not put in the cache.
    static const auto empty = std::make_shared<const Key>();
    *root = empty;
    return ERROR_SUCCESS;
  }
  {
    std::lock_guard lock(g_cache_mutex);
    if (same_file(g_cache[slot(h)], path, st)) {
      *root = g_cache[slot(h)].root;
      return ERROR_SUCCESS;
    }
  }
  std::unique_ptr<Key> parsed;
  // Overwrites st with the identity of the file actually opened, which may be newer than the one
  // seen by stat above.
  const LSTATUS status = read_hive_file(h, &parsed, &st);
  if (status != ERROR_SUCCESS) return status;
  std::shared_ptr<const Key> shared(std::move(parsed));
  // The file can vanish between stat and open; st is then all zero and the empty tree is returned
  // uncached.
  if (st.st_ino != 0) remember(h, path, st, shared);
  *root = std::move(shared);
  return ERROR_SUCCESS;
}

// Creates each missing level in turn: "/a/b" gives "" (skipped), "/a", then "/a/b". New folders
// are open to their owner only.
bool make_folders(const std::string& folder) {
  std::string at;
  size_t start = 0;
  while (start < folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    at = folder.substr(0, end);
    // EEXIST also covers a plain file of that name, which is why the end result is checked to be a
    // folder.
    if (!at.empty() && mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
    start = end + 1;
  }
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take only part of the text or be interrupted by a signal, so it is repeated from where
// it stopped.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Changes a hive: under the hive's lock, on the file as it is now, written
// beside it and renamed over it. change returns an error to give up, and
// sets changed when there is something to write.
LSTATUS modify(Hive h, const std::function<LSTATUS(Key& root, bool& changed)>& change) {
  // Checked before folders or the lock file are made, so a refused change leaves the disk
  // untouched.
  if (read_only(h)) return ERROR_ACCESS_DENIED;
  std::lock_guard guard(g_write_mutex[slot(h)]);
  const std::string folder = lw::registry::HiveFolder();
  if (!make_folders(folder)) return ERROR_CANTWRITE;
  const std::string path = lw::registry::HivePath(h);
  // The lock has its own file because the rename replaces the hive's inode: a lock on the hive
  // itself would stay with the old file and not hold off the next writer.
  const std::string lock_path = folder + "/" + hive_name(h) + ".lock";
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd < 0) return ERROR_CANTWRITE;
  while (flock(lock_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lock_fd);
      return ERROR_CANTWRITE;
    }
  }
  // From here on each return must go through finish, or the descriptor leaks and the hive stays
  // locked for other writers.
  const auto finish = [lock_fd](LSTATUS status) {
    close(lock_fd);  // releases the lock
    return status;
  };
  std::unique_ptr<Key> root;
  struct stat st {};
  // Read from disk and not from the cache: the cached tree is const and shared with readers, and
  // the change needs a tree of its own.
  LSTATUS status = read_hive_file(h, &root, &st);
  if (status != ERROR_SUCCESS) return finish(status);  // a damaged file is left as it is
  bool changed = false;
  status = change(*root, changed);
  // The tree is dropped here, so a callback may fail halfway through its edits without harming the
  // file or the cache.
  if (status != ERROR_SUCCESS || !changed) return finish(status);

  static std::atomic<unsigned> counter{0};
  // The process id and counter keep writers' names apart, and O_EXCL refuses a name that already
  // exists. It lies in the hive's folder so that rename stays within one file system.
  const std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return finish(ERROR_CANTWRITE);
  // Flushed before the rename, so that a crash does not leave the hive's name on a file whose
  // contents never reached the disk.
  const bool written = write_all(fd, lw::registry::SerializeHive(*root)) && fsync(fd) == 0;
  // close stands first so that it runs whatever the earlier result; rename is reached only when
  // everything before it succeeded.
  if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return finish(ERROR_CANTWRITE);
  }
  // Still under the lock, so no other modify has replaced the file. If stat fails, the old entry
  // stays but no longer matches the file, and the next read parses again.
  if (stat(path.c_str(), &st) == 0) remember(h, path, st, std::shared_ptr<const Key>(std::move(root)));
  return finish(ERROR_SUCCESS);
}

// An empty path gives the key itself, a missing name null. The result points into the tree, so the
// caller must keep its root alive.
const Key* walk(const Key* key, const Path& path) {
  for (size_t i = 0; key && i < path.size(); ++i) key = key->find_subkey(path[i]);
  return key;
}

Key* walk_mutable(Key* key, const Path& path) {
  for (size_t i = 0; key && i < path.size(); ++i) key = key->find_subkey(path[i]);
  return key;
}

Path join(const Path& a, const Path& b) {
  Path out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A subkey text split at '\'. A trailing '\' is allowed; a leading one or
// an empty name between two is not.
bool split_subkey(std::string_view text, Path* out) {
  // An empty text gives an empty path, meaning the handle's own key. "A\B\" gives A and B.
  out->clear();
  if (text.empty()) return true;
  if (text.front() == '\\') return false;
  // Only one separator is dropped: with two at the end, an empty last name remains and the text is
  // refused.
  if (text.back() == '\\') text.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t sep = text.find('\\', start);
    const std::string_view name = text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (name.empty()) return false;
    for (char c : name) {
      // The cast lets UTF-8 bytes of 0x80 and above pass where char is signed; without it they
      // would compare as negative and be refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    out->emplace_back(name);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

// Returns a copy, so the call goes on with a steady path and access even if another thread closes
// the handle.
std::optional<KeyHandle> handle_of(HKEY key) {
  const auto v = reinterpret_cast<uintptr_t>(key);
  KeyHandle h;
  h.predefined = true;
  if (v == kClassesRoot) {
    h.classes = true;
    return h;
  }
  if (v == kCurrentUser) {
    h.hive = Hive::kUser;
    return h;
  }
  if (v == kLocalMachine) {
    h.hive = Hive::kMachine;
    return h;
  }
  const auto obj = lw::ObjectTable::instance().get<KeyHandle>(key, lw::ObjectKind::kRegistryKey);
  if (!obj) return std::nullopt;
  return *obj;
}

// The keys a handle's path names now: for the classes view the user's key
// first and the machine's second, either possibly missing.
struct Found {
  // Keeps alive the trees that keys points into; a Found must outlive each use of those pointers.
  std::shared_ptr<const Key> roots[2];
  // Outside the classes view only the first is used.
  const Key* keys[2] = {nullptr, nullptr};
  bool any() const { return keys[0] || keys[1]; }
};

LSTATUS find_keys(const KeyHandle& h, const Path& path, Found* found) {
  // A missing key is no error here: the call succeeds with null keys and the caller tests any().
  if (!h.classes) {
    LSTATUS st = current_root(h.hive, &found->roots[0]);
    if (st != ERROR_SUCCESS) return st;
    found->keys[0] = walk(found->roots[0].get(), path);
    return ERROR_SUCCESS;
  }
  // CLSID in the view becomes Software\Classes\CLSID in both hives.
  const Path full = join(kClassesPrefix, path);
  LSTATUS st = current_root(Hive::kUser, &found->roots[0]);
  if (st != ERROR_SUCCESS) return st;
  st = current_root(Hive::kMachine, &found->roots[1]);
  if (st != ERROR_SUCCESS) return st;
  found->keys[0] = walk(found->roots[0].get(), full);
  found->keys[1] = walk(found->roots[1].get(), full);
  return ERROR_SUCCESS;
}

// Where a change to the key at path goes, and that key's path in its hive.
// Classes: the user's hive when the key itself is the user's, else the
// machine's (a key made new through the merged view is the machine's).
LSTATUS write_target(const KeyHandle& h, const Path& path, Hive* hive, Path* full) {
  if (!h.classes) {
    *hive = h.hive;
    *full = path;
    return ERROR_SUCCESS;
  }
  *full = join(kClassesPrefix, path);
  std::shared_ptr<const Key> user;
  // This choice is made on a snapshot, before modify takes the lock. The callbacks given to modify
  // must therefore walk the path again and handle a key that has gone.
  const LSTATUS st = current_root(Hive::kUser, &user);
  if (st != ERROR_SUCCESS) return st;
  *hive = walk(user.get(), *full) ? Hive::kUser : Hive::kMachine;
  return ERROR_SUCCESS;
}

// The handle's own key must still be there (the roots always are).
LSTATUS check_alive(const KeyHandle& h, const Found& found) {
  // found must come from the handle's own path, not from that of a subkey.
  if (h.predefined || found.any()) return ERROR_SUCCESS;
  return ERROR_KEY_DELETED;
}

// The keys an open handle stands for, when the handle allows what the
// caller is about to do and its key still exists.
LSTATUS open_keys(HKEY key, REGSAM need, KeyHandle* handle, Found* found) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  // Passes when any bit of need is granted, so callers ask for one right at a time.
  if (!(h->access & need)) return ERROR_ACCESS_DENIED;
  LSTATUS st = find_keys(*h, h->path, found);
  if (st != ERROR_SUCCESS) return st;
  st = check_alive(*h, *found);
  if (st != ERROR_SUCCESS) return st;
  *handle = *h;
  return ERROR_SUCCESS;
}

HKEY new_handle(KeyHandle h) {
  // Handles are often copied from a root's; with the flag left on, a deleted key would still count
  // as alive.
  h.predefined = false;
  return reinterpret_cast<HKEY>(
      lw::ObjectTable::instance().insert(lw::ObjectKind::kRegistryKey, std::make_shared<KeyHandle>(std::move(h))));
}

// ---------------------------------------------------------------------------
// The calls on program text (names in UTF-8, data as stored)

LSTATUS open_key(HKEY key, std::string_view subkey, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  Path rel;
  if (!split_subkey(subkey, &rel)) return ERROR_BAD_PATHNAME;
  KeyHandle target = *h;
  target.path = join(h->path, rel);
  // Both flags are dropped, as the lookup has only one view and treats 32-bit and 64-bit callers
  // alike.
  target.access = access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  Found found;
  LSTATUS st = find_keys(target, target.path, &found);
  if (st != ERROR_SUCCESS) return st;
  // Lets HKEY_CLASSES_ROOT itself be opened before either hive has a Software\Classes key.
  const bool is_root = target.path.empty() && h->predefined;
  if (!found.any() && !is_root) {
    // Looks up the handle's own key to tell a subkey that does not exist from a handle whose key
    // has been deleted.
    Found own;
    st = find_keys(*h, h->path, &own);
    if (st != ERROR_SUCCESS) return st;
    return check_alive(*h, own) == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  }
  if (target.access & kWriteRights) {
    Hive hive;
    Path full;
    st = write_target(target, target.path, &hive, &full);
    if (st != ERROR_SUCCESS) return st;
    if (read_only(hive)) return ERROR_ACCESS_DENIED;
  }
  *result = new_handle(std::move(target));
  return ERROR_SUCCESS;
}

LSTATUS create_key(HKEY key, std::string_view subkey, REGSAM access, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  Path rel;
  if (!split_subkey(subkey, &rel)) return ERROR_BAD_PATHNAME;
  const Path path = join(h->path, rel);
  Found found;
  LSTATUS st = find_keys(*h, path, &found);
  if (st != ERROR_SUCCESS) return st;
  // An existing key is only opened, which needs no right to create subkeys on the parent handle.
  if (found.any() || (path.empty() && h->predefined)) {
    st = open_key(key, subkey, access, result);
    if (st == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return st;
  }
  if (!(h->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  Found own;
  st = find_keys(*h, h->path, &own);
  if (st != ERROR_SUCCESS) return st;
  st = check_alive(*h, own);
  if (st != ERROR_SUCCESS) return st;
  Hive hive;
  Path full;
  st = write_target(*h, path, &hive, &full);
  if (st != ERROR_SUCCESS) return st;
  // Missing levels in between are made in the same change, so other readers see the whole new path
  // or none of it.
  st = modify(hive, [&](Key& root, bool& changed) {
    Key* k = &root;
    for (const std::string& name : full) k = k->add_subkey(name);
    changed = true;
    return ERROR_SUCCESS;
  });
  if (st != ERROR_SUCCESS) return st;
  KeyHandle target = *h;
  target.path = path;
  target.access = access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  *result = new_handle(std::move(target));
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

LSTATUS set_value(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Null data with size 0 is accepted and stores an empty value.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  Hive hive;
  Path full;
  LSTATUS st = write_target(*h, h->path, &hive, &full);
  if (st != ERROR_SUCCESS) return st;
  // The callback moves these bytes into the tree, which works only because modify runs it at most
  // once.
  std::vector<uint8_t> bytes(data, data + size);
  return modify(hive, [&](Key& root, bool& changed) {
    Key* k = walk_mutable(&root, full);
    if (!k) {
      // A deleted key is not brought back by writing to an old handle; only a root's missing path
      // is created.
      if (!h->predefined) return ERROR_KEY_DELETED;
      k = &root;
      for (const std::string& n : full) k = k->add_subkey(n);  // a root's Software\Classes
    }
    k->set_value(name, type, std::move(bytes));
    changed = true;
    return ERROR_SUCCESS;
  });
}

// The value a read finds (the user's before the machine's in the classes view).
LSTATUS find_value(HKEY key, std::string_view name, Value* out) {
  KeyHandle handle;
  Found found;
  const LSTATUS st = open_keys(key, KEY_QUERY_VALUE, &handle, &found);
  if (st != ERROR_SUCCESS) return st;
  // Precedence goes value by value: when the user's key exists but lacks this name, the machine's
  // value is still found.
  for (const Key* k : found.keys) {
    if (!k) continue;
    if (const Value* v = k->find_value(name)) {
      *out = *v;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// With no buffer only the size is reported. For 10 bytes of data and *size of 4, the result is
// ERROR_MORE_DATA with *size set to 10, the buffer untouched and the type already filled in.
LSTATUS copy_data(const std::vector<uint8_t>& data, DWORD type, LPDWORD type_out, LPBYTE buffer, LPDWORD size) {
  if (buffer && !size) return ERROR_INVALID_PARAMETER;
  if (type_out) *type_out = type;
  if (!size) return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(data.size());
  if (!buffer) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (needed) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS delete_value(HKEY key, std::string_view name) {
  KeyHandle handle;
  Found found;
  const LSTATUS st = open_keys(key, KEY_SET_VALUE, &handle, &found);
  if (st != ERROR_SUCCESS) return st;
  // The value is removed where a read finds it.
  Hive hive = handle.hive;
  Path full = handle.path;
  if (handle.classes) {
    full = join(kClassesPrefix, handle.path);
    // When both hives hold the value only the user's is removed, and the next read finds the
    // machine's.
    if (found.keys[0] && found.keys[0]->find_value(name)) {
      hive = Hive::kUser;
    } else if (found.keys[1] && found.keys[1]->find_value(name)) {
      hive = Hive::kMachine;
    } else {
      return ERROR_FILE_NOT_FOUND;
    }
  } else if (!found.keys[0] || !found.keys[0]->find_value(name)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return modify(hive, [&](Key& root, bool& changed) {
    Key* k = walk_mutable(&root, full);
    // Looked for again because another writer may have removed it between the snapshot and the
    // lock.
    if (!k || !k->remove_value(name)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

// Deletes subkey: whole = with everything below; otherwise only a key
// without subkeys. An empty subkey (whole) empties the key itself.
LSTATUS delete_key(HKEY key, std::string_view subkey, bool whole) {
  const auto h = handle_of(key);
  if (!h) return ERROR_INVALID_HANDLE;
  Path rel;
  if (!split_subkey(subkey, &rel)) return ERROR_BAD_PATHNAME;
  // Only a whole-tree delete may name the key itself.
  if (rel.empty() && !whole) return ERROR_INVALID_PARAMETER;
  const Path path = join(h->path, rel);
  Found found;
  LSTATUS st = find_keys(*h, path, &found);
  if (st != ERROR_SUCCESS) return st;
  if (!found.any() && !(path.empty() && h->predefined)) {
    Found own;
    st = find_keys(*h, h->path, &own);
    if (st != ERROR_SUCCESS) return st;
    return check_alive(*h, own) == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  }
  Hive hive = h->hive;
  Path full = path;
  if (h->classes) {
    full = join(kClassesPrefix, path);
    // If both hives have the key, the user's is deleted and the machine's then shows through the
    // view.
    hive = found.keys[0] ? Hive::kUser : Hive::kMachine;
  }
  return modify(hive, [&](Key& root, bool& changed) {
    if (rel.empty()) {
      Key* k = walk_mutable(&root, full);
      // A root with no key in the hive is already empty, which counts as success.
      if (!k) return path.empty() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
      // Emptying an empty key leaves changed false, so the file is not rewritten.
      changed = !k->values.empty() || !k->subkeys.empty();
      k->values.clear();
      k->subkeys.clear();
      return ERROR_SUCCESS;
    }
    Path parent_path = full;
    // full has at least one name here, since rel is not empty.
    parent_path.pop_back();
    Key* parent = walk_mutable(&root, parent_path);
    Key* k = parent ? parent->find_subkey(full.back()) : nullptr;
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Only subkeys in the hive being changed count; those the other hive adds to the merged view
    // do not block the delete.
    if (!whole && !k->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->remove_subkey(full.back());
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS subkey_names(HKEY key, std::vector<std::string>* names) {
  KeyHandle handle;
  Found found;
  const LSTATUS st = open_keys(key, KEY_ENUMERATE_SUB_KEYS, &handle, &found);
  if (st != ERROR_SUCCESS) return st;
  for (const Key* k : found.keys) {
    if (!k) continue;
    for (const auto& sub : k->subkeys) {
      // The user's names are added first, so a name present in both hives appears once, in the
      // user's spelling.
      const bool known = std::any_of(names->begin(), names->end(),
                                     [&](const std::string& n) { return lw::registry::compare_names(n, sub->name) == 0; });
      if (!known) names->push_back(sub->name);
    }
  }
  // Each hive's names are appended in turn, so the merged list needs sorting to give one order for
  // the indexes.
  std::stable_sort(names->begin(), names->end(),
                   [](const std::string& a, const std::string& b) { return lw::registry::compare_names(a, b) < 0; });
  return ERROR_SUCCESS;
}

LSTATUS value_list(HKEY key, std::vector<Value>* values) {
  KeyHandle handle;
  Found found;
  const LSTATUS st = open_keys(key, KEY_QUERY_VALUE, &handle, &found);
  if (st != ERROR_SUCCESS) return st;
  for (const Key* k : found.keys) {
    if (!k) continue;
    for (const Value& v : k->values) {
      // Hides a machine value whose name the user's key already has. The list is not sorted: the
      // user's values come first, then the machine's remaining ones.
      const bool shadowed = std::any_of(values->begin(), values->end(),
                                        [&](const Value& x) { return lw::registry::compare_names(x.name, v.name) == 0; });
      if (!shadowed) values->push_back(v);
    }
  }
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Text conversions between the W and A calls and the stored UTF-16

std::string name_of(LPCWSTR name) { return name ? lw::utf16_to_utf8(name) : std::string(); }
// Null becomes the empty name: the default value in value calls, the handle's own key in open and
// tree-delete calls.
std::string name_of(LPCSTR name) { return name ? std::string(name) : std::string(); }

// These types are converted for the A calls; data of other types passes through byte for byte.
bool is_text(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The length is passed explicitly, so zeros inside a REG_MULTI_SZ do not end the text. Units are
// stored low byte first: "A" with its terminator becomes 41 00 00 00.
std::vector<uint8_t> narrow_to_stored(const BYTE* data, DWORD size) {
  const std::u16string wide = lw::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> out(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  return out;
}

// Reverses narrow_to_stored, joining the bytes 41 00 to 0x0041. An odd last byte is ignored.
std::vector<uint8_t> stored_to_narrow(const std::vector<uint8_t>& data) {
  std::u16string wide(data.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::string narrow = lw::utf16_to_utf8(wide);
  return std::vector<uint8_t>(narrow.begin(), narrow.end());
}

// *size counts characters, with room for the terminator on entry and without it on return: "CLSID"
// needs at least 6 and gives back 5. When the buffer is too small, *size is left as it was.
template <typename Char>
LSTATUS copy_name(const std::basic_string<Char>& name, Char* buffer, LPDWORD size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(Char));
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS enum_key(HKEY key, DWORD index, Char* name, LPDWORD name_size, FILETIME* last_write) {
  // The list is built anew on each call, so deleting while enumerating shifts the indexes: with A,
  // B and C, once A is deleted B is at 0, and going on to index 1 would skip it.
  std::vector<std::string> names;
  const LSTATUS st = subkey_names(key, &names);
  if (st != ERROR_SUCCESS) return st;
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  // No write times are kept, so the caller gets zero.
  if (last_write) *last_write = FILETIME{};
  if constexpr (sizeof(Char) == 2) {
    return copy_name(lw::utf8_to_utf16(names[index]), name, name_size);
  } else {
    return copy_name(names[index], name, name_size);
  }
}

template <typename Char>
LSTATUS enum_value(HKEY key, DWORD index, Char* name, LPDWORD name_size, LPDWORD type, LPBYTE data,
                   LPDWORD data_size) {
  std::vector<Value> values;
  LSTATUS st = value_list(key, &values);
  if (st != ERROR_SUCCESS) return st;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = values[index];
  if constexpr (sizeof(Char) == 2) {
    // The name is delivered before the data is checked. After ERROR_MORE_DATA for the data,
    // *name_size already holds the bare length, so it must be set again before a retry: a 5-letter
    // name would not fit a size of 5.
    st = copy_name(lw::utf8_to_utf16(v.name), name, name_size);
    if (st != ERROR_SUCCESS) return st;
    return copy_data(v.data, v.type, type, data, data_size);
  } else {
    st = copy_name(v.name, name, name_size);
    if (st != ERROR_SUCCESS) return st;
    return copy_data(is_text(v.type) ? stored_to_narrow(v.data) : v.data, v.type, type, data, data_size);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD, LPWSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition) {
  // Null is refused here, while the open calls take it as the key itself.
  if (!subkey) return ERROR_INVALID_PARAMETER;
  return create_key(key, name_of(subkey), access, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD, LPSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition) {
  if (!subkey) return ERROR_INVALID_PARAMETER;
  return create_key(key, subkey, access, result, disposition);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD, REGSAM access, PHKEY result) {
  return open_key(key, name_of(subkey), access, result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM access, PHKEY result) {
  return open_key(key, name_of(subkey), access, result);
}

LSTATUS RegCloseKey(HKEY key) {
  // Roots are not in the object table; closing one succeeds and has no effect, so it stays usable.
  if (handle_of(key) && handle_of(key)->predefined) return ERROR_SUCCESS;
  return lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(key), lw::ObjectKind::kRegistryKey)
             ? ERROR_SUCCESS
             : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return set_value(key, name_of(name), type, data, size);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (is_text(type) && data) {
    // The byte count changes with the conversion, so the stored size is passed on and not the
    // caller's.
    const std::vector<uint8_t> stored = narrow_to_stored(data, size);
    return set_value(key, name_of(name), type, stored.data(), static_cast<DWORD>(stored.size()));
  }
  return set_value(key, name_of(name), type, data, size);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  Value v;
  const LSTATUS st = find_value(key, name_of(name), &v);
  if (st != ERROR_SUCCESS) return st;
  return copy_data(v.data, v.type, type, data, size);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  Value v;
  const LSTATUS st = find_value(key, name_of(name), &v);
  if (st != ERROR_SUCCESS) return st;
  // Converted even when only the size is asked for, since the lengths differ: "é" with its
  // terminator is 4 bytes stored but 3 in UTF-8.
  return copy_data(is_text(v.type) ? stored_to_narrow(v.data) : v.data, v.type, type, data, size);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) { return delete_value(key, name_of(name)); }
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) { return delete_value(key, name_of(name)); }

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subkey) {
  // Stops a null or empty name before it reaches delete_key as the handle's own key.
  if (!subkey || !*subkey) return ERROR_INVALID_PARAMETER;
  return delete_key(key, name_of(subkey), false);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subkey) {
  if (!subkey || !*subkey) return ERROR_INVALID_PARAMETER;
  return delete_key(key, subkey, false);
}

// A null or empty subkey clears the values and subkeys of the key itself but keeps the key.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subkey) { return delete_key(key, name_of(subkey), true); }
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subkey) { return delete_key(key, name_of(subkey), true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPWSTR, LPDWORD,
                      FILETIME* last_write) {
  return enum_key(key, index, name, name_size, last_write);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR, LPDWORD,
                      FILETIME* last_write) {
  return enum_key(key, index, name, name_size, last_write);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  return enum_value(key, index, name, name_size, type, data, data_size);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  return enum_value(key, index, name, name_size, type, data, data_size);
}

namespace lw::registry {

// Read from the environment on each call, so a change takes effect at once. LW_REGISTRY_DIR is
// used as it stands; otherwise the data folder is taken.
std::string HiveFolder() {
  const char* dir = std::getenv("LW_REGISTRY_DIR");
  if (dir && *dir) return dir;
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative XDG_DATA_HOME is ignored, as it would make the hive depend on the current
  // directory. With HOME=/home/u the base is /home/u/.local/share.
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/leafwright/registry";
}

std::string HivePath(Hive hive) { return HiveFolder() + "/" + hive_name(hive) + ".reg"; }

// Passing false lifts only this flag; a hive named in LW_REGISTRY_READONLY stays read-only.
void SetHiveReadOnly(Hive hive, bool read_only) { g_read_only[slot(hive)] = read_only; }

// Clears the flags and the cache only: hive files and open handles remain, and trees still held by
// readers live until released.
void ResetRegistryState() {
  g_read_only[0] = false;
  g_read_only[1] = false;
  std::lock_guard lock(g_cache_mutex);
  for (HiveCache& c : g_cache) c = HiveCache{};
}

}  // namespace lw::registry
