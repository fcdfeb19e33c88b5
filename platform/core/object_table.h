// The process-wide object table behind every handle. A handle value holds a
// serial number that is never issued twice and the kind of the object, so a
// handle that was closed, or one of another kind, is refused cleanly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace lw {

// Kinds of objects. Kernel objects live in platform/core, global memory and
// registry keys in platform/com; the graphics kinds are reserved for the
// drawing layer and the user-interface kinds for menus (platform/com) and
// the dialog layer.
enum class ObjectKind : uint8_t {
  kNone = 0,
  kEvent = 1,
  kFile = 2,
  kFind = 3,
  kModule = 4,
  kGlobalMemory = 5,
  kRegistryKey = 6,
  // Graphics objects
  kPen = 16,
  kBrush,
  kFont,
  kRegion,
  kBitmap,
  kPalette,
  kDC,
  kEnhMetafile,
  kMetafile,
  kExtPen,
  kMetafileDC,
  kEnhMetafileDC,
  kColorSpace,
  // User-interface objects
  kMenu = 48,
  kWindow,
  kIcon,
  kCursor,
  kImageList,
  kOther = 255,
};

class ObjectTable {
 public:
  static ObjectTable& instance();

  // Stores an object and returns its handle value (never 0, never all ones).
  uintptr_t insert(ObjectKind kind, std::shared_ptr<void> object);
  // The object of a live handle of that kind (kNone accepts any kind), or null.
  std::shared_ptr<void> find(uintptr_t handle, ObjectKind kind) const;
  template <typename T>
  std::shared_ptr<T> get(const void* handle, ObjectKind kind) const {
    return std::static_pointer_cast<T>(find(reinterpret_cast<uintptr_t>(handle), kind));
  }
  // Removes a live handle of that kind (kNone: any kind); false when stale.
  bool erase(uintptr_t handle, ObjectKind kind);
  // The kind a handle value names, live or not (kNone for 0 and garbage).
  static ObjectKind kind_of(uintptr_t handle);
  size_t size() const;
  // Test hook: forgets every object; serial numbers keep counting.
  void reset();

 private:
  mutable std::mutex mutex_;
  uint64_t next_serial_ = 1;
  std::unordered_map<uintptr_t, std::shared_ptr<void>> objects_;
};

}  // namespace lw
