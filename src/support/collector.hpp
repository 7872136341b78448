#pragma once

#include <vector>

#include "support/python.hpp"

// What the garbage collector knows of an object, for the trees that take themselves out of its sight.
namespace fernwick::collector {

/// Whether the object is of a type that the collector can track: a container, a node or a record.
inline bool can_be_tracked(nb::handle object) {
  return PyType_HasFeature(Py_TYPE(object.ptr()), Py_TPFLAGS_HAVE_GC) && !PyType_Check(object.ptr());
}
bool is_tracked(nb::handle object);
/// Puts an object in the collector's sight, or takes it out; either does nothing when it is so already.
void track(nb::handle object);
void untrack(nb::handle object);
/// The references that the object has.
inline std::size_t references(nb::handle object) { return static_cast<std::size_t>(Py_REFCNT(object.ptr())); }

/// Calls `visit(referent)` for each object that the object refers to, as the collector sees them.
void for_each_referent(nb::handle object, void (*visit)(PyObject*, void*), void* context);

/// Holds a dying object, which has no references, for as long as it lives: whatever it does then may give
/// it references of its own, and it is freed after all only when it has none.
class Resurrection {
 public:
  explicit Resurrection(nb::handle dying);
  ~Resurrection() = default;
  Resurrection(const Resurrection&) = delete;
  Resurrection& operator=(const Resurrection&) = delete;

  /// Lets go, and says whether the object has references now.
  bool end();

 private:
  PyObject* object_;
};

}  // namespace fernwick::collector
