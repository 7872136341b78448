#include "support/collector.hpp"

namespace fernwick::collector {

bool is_tracked(nb::handle object) { return PyObject_GC_IsTracked(object.ptr()) == 1; }

void track(nb::handle object) {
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
  return 0;
}

}  // namespace

void for_each_referent(nb::handle object, void (*visit)(PyObject*, void*), void* context) {
  if (!can_be_tracked(object)) return;
  const traverseproc traverse = Py_TYPE(object.ptr())->tp_traverse;
  Visit arguments{visit, context};
  if (traverse) traverse(object.ptr(), each, &arguments);
}

Resurrection::Resurrection(nb::handle dying) : object_(dying.ptr()) { Py_SET_REFCNT(object_, 1); }

bool Resurrection::end() {
  Py_SET_REFCNT(object_, Py_REFCNT(object_) - 1);
  return Py_REFCNT(object_) > 0;
}

}  // namespace fernwick::collector
