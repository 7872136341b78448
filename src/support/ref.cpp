/*
 * Looks up overrides and fields for `Object`.
 */
#include "support/ref.hpp"

namespace fernwick {

bool Object::subclass_defines(const Text& name) const {
  const nb::handle key = name.ptr();
  return !nb::type_lookup(self().type(), key).is(nb::type_lookup(schema_->type, key));
}

Any Object::read(const FieldInfo& field) const {
  // Reads the pointer as it stands, so a container never used gives None.
  if (field.type->is_container) return nb::handle(*static_cast<PyObject**>(field.address_in(this)));
  return field.get(this);
}

}  // namespace fernwick
