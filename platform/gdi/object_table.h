// The process-wide GDI object table. Every pen, brush, font, palette, bitmap,
// region, colour space and device context lives here as an entry with a type
// tag; its handle is a serial number that is never handed out twice, so a
// stale handle fails cleanly instead of reaching a later object. Other
// platform modules (metafiles) keep their own objects in the same table by
// deriving from GdiObject.
#pragma once

#include <memory>

#include "platform/gdi/gdi_types.h"

namespace lw::gdi {

class GdiObject {
 public:
  virtual ~GdiObject() = default;
  // One of the OBJ_* values.
  virtual DWORD Type() const = 0;
  // GetObject: with buf null the size of the description, otherwise the
  // description copied into buf (at most cb bytes) and the bytes copied;
  // 0 when the object has no description of that form.
  virtual int Describe(void* buf, int cb, bool wide) const;

  bool IsStock() const { return stock_; }
  bool DeletePending() const { return delete_pending_; }

 private:
  friend class GdiTable;
  bool stock_ = false;
  bool delete_pending_ = false;
};

// Copies a description of `size` bytes into buf as GetObject does.
int CopyDescription(const void* desc, int size, void* buf, int cb);

// GDI objects live in the process-wide object table of platform/core, under
// the graphics kinds. Stock objects are kept here as well, so that they
// survive the table's test reset.
class GdiTable {
 public:
  // Adds an object and returns its new handle (never a handle seen before).
  static HGDIOBJ Insert(std::shared_ptr<GdiObject> obj);
  // The object of a live handle, optionally only of one OBJ_* type (0: any
  // GDI object). Handles of other modules' objects give null.
  static std::shared_ptr<GdiObject> Find(HGDIOBJ h, DWORD type = 0);
  template <typename T>
  static std::shared_ptr<T> FindAs(HGDIOBJ h, DWORD type) {
    return std::static_pointer_cast<T>(Find(h, type));
  }
  // The OBJ_* type of a live handle of any module; 0 for a stale one.
  static DWORD TypeOf(HGDIOBJ h);
  // DeleteObject: stock objects stay; an object still selected somewhere (a
  // device context, a saved state or a pattern brush holds it) is deleted
  // when its last user lets it go, its handle staying valid until then.
  static bool Delete(HGDIOBJ h);
  // Removes the entry at once, whoever still holds the object.
  static bool Remove(HGDIOBJ h);
  // A holder of a selected object lets it go; completes a pending delete.
  static void Released(HGDIOBJ h, const std::shared_ptr<GdiObject>& obj);

  // Stock objects 0-19 (null for 9), and two internal ones: the 1 x 1
  // monochrome bitmap of a new memory device context and the display's
  // surface.
  static HGDIOBJ Stock(int index);
  static constexpr int kDefaultBitmap = 21;
  static constexpr int kScreenSurface = 22;
  // Marks an object as stock (used when the stock objects are made).
  static void MarkStock(GdiObject& obj) { obj.stock_ = true; }
};

// A counted reference to a selected object: device contexts, their saved
// states and brushes that use a bitmap hold their objects through it, so a
// pending DeleteObject completes when the last one goes.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(HGDIOBJ h, std::shared_ptr<GdiObject> obj) : h_(h), obj_(std::move(obj)) {}
  ObjectRef(const ObjectRef&) = default;
  ObjectRef& operator=(const ObjectRef& o) {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      obj_ = o.obj_;
    }
    return *this;
  }
  ObjectRef(ObjectRef&& o) noexcept : h_(o.h_), obj_(std::move(o.obj_)) { o.h_ = nullptr; }
  ObjectRef& operator=(ObjectRef&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      obj_ = std::move(o.obj_);
      o.h_ = nullptr;
    }
    return *this;
  }
  ~ObjectRef() { Reset(); }

  void Reset();
  HGDIOBJ handle() const { return h_; }
  GdiObject* get() const { return obj_.get(); }
  const std::shared_ptr<GdiObject>& shared() const { return obj_; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(obj_.get());
  }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  HGDIOBJ h_ = nullptr;
  std::shared_ptr<GdiObject> obj_;
};

}  // namespace lw::gdi
