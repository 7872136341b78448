/*
 * Answers what the collector sees of an object, and moves objects into and out of its sight. Both
 * moves ask can_be_tracked and is_tracked first, so repeating one does no harm, while
 * for_each_referent borrows the type's own traversal to reach the referents.
 */
#include "support/collector.hpp"

namespace fernwick::collector {

bool can_be_tracked(nb::handle object) {
  PyObject* pointer = object.ptr();
  if (!PyType_HasFeature(Py_TYPE(pointer), Py_TPFLAGS_HAVE_GC) || PyType_Check(pointer)) return false;
#if PY_VERSION_HEX >= 0x030C0000
  return !_Py_IsImmortal(pointer);
#else
  // The empty tuple is the one such object that is not a class.
  return !PyTuple_CheckExact(pointer) || PyTuple_GET_SIZE(pointer) != 0;
#endif
}

bool is_tracked(nb::handle object) { return PyObject_GC_IsTracked(object.ptr()) == 1; }

void track(nb::handle object) {
  // PyObject_GC_Track ends the process when the object is tracked already, hence the second test.
  if (can_be_tracked(object) && !is_tracked(object)) PyObject_GC_Track(object.ptr());
}

void untrack(nb::handle object) {
  if (can_be_tracked(object) && is_tracked(object)) PyObject_GC_UnTrack(object.ptr());
}

namespace {

struct Visit {
  void (*visit)(PyObject*, void*);
  void* context;
};

int each(PyObject* referent, void* arg) {
  const auto* visit = static_cast<const Visit*>(arg);
  if (referent) visit->visit(referent, visit->context);
  // Anything but zero would end the traversal at this referent.
  return 0;
}

}  // namespace

void for_each_referent(nb::handle object, void (*visit)(PyObject* referent, void* context), void* context) {
  const traverseproc traverse = Py_TYPE(object.ptr())->tp_traverse;
  Visit arguments{visit, context};
  if (traverse && PyType_HasFeature(Py_TYPE(object.ptr()), Py_TPFLAGS_HAVE_GC))
    traverse(object.ptr(), each, &arguments);
}

}  // namespace fernwick::collector
