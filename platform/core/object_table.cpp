/*
 * Maps handle numbers to shared objects under one mutex. Lookups return a shared pointer, so an
 * object in use outlives the removal of its handle.
 */
#include "platform/core/object_table.h"

namespace lw {

ObjectTable& ObjectTable::instance() {
  static ObjectTable table;
  return table;
}

uintptr_t ObjectTable::insert(ObjectKind kind, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  // The kind fills the low byte and the serial the bits above it: serial 3 with kModule (4) gives
  // 0x304. Serials start at 1, which keeps 0 from being issued.
  const uintptr_t handle = static_cast<uintptr_t>(next_serial_++ << 8) | static_cast<uint8_t>(kind);
  objects_.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<void> ObjectTable::find(uintptr_t handle, ObjectKind kind) const {
  if (kind != ObjectKind::kNone && kind_of(handle) != kind) return nullptr;
  std::lock_guard lock(mutex_);
  const auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

bool ObjectTable::erase(uintptr_t handle, ObjectKind kind) {
  if (kind != ObjectKind::kNone && kind_of(handle) != kind) return false;
  // A destructor may re-enter the table, for instance through a library being unloaded, and the
  // mutex is not recursive.
  std::shared_ptr<void> doomed;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return false;
    doomed = std::move(it->second);
    objects_.erase(it);
  }
  return true;
}

ObjectKind ObjectTable::kind_of(uintptr_t handle) { return static_cast<ObjectKind>(handle & 0xFF); }

size_t ObjectTable::size() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

void ObjectTable::reset() {
  // Declared before the lock, so the objects are destroyed after it is released.
  std::unordered_map<uintptr_t, std::shared_ptr<void>> doomed;
  std::lock_guard lock(mutex_);
  doomed.swap(objects_);
}

}  // namespace lw
