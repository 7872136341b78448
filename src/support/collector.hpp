#pragma once

#include "support/python.hpp"

// What the garbage collector knows of an object, for the trees that take themselves out of its sight.
namespace fernwick::collector {

/// Whether the object is of a type that the collector can track, other than a class, which lives as long as
/// its module, and an object that lives as long as the process.
bool can_be_tracked(nb::handle object);
bool is_tracked(nb::handle object);
/// Puts an object in the collector's sight, or takes it out; either does nothing when it is so already.
void track(nb::handle object);
void untrack(nb::handle object);
/// The references that the object has.
inline std::size_t references(nb::handle object) { return static_cast<std::size_t>(Py_REFCNT(object.ptr())); }

/// Calls `visit(referent, context)` for each object that the object refers to, as the collector sees them.
void for_each_referent(nb::handle object, void (*visit)(PyObject* referent, void* context), void* context);

}  // namespace fernwick::collector
