#include "support/ref.hpp"

namespace fernwick {

bool Object::subclass_defines(const Text& name) const {
  const nb::handle key = name.ptr();
  return !nb::type_lookup(self().type(), key).is(nb::type_lookup(schema_->type, key));
}

Any Object::read(const FieldInfo& field) const {
  if (field.type->is_container) return nb::handle(*static_cast<PyObject**>(field.address_in(this)));
  return field.get(this);
}

nb::object allocate(const Schema* schema, const std::type_info& type) {
  if (!schema)
    throw_error(PyExc_ImportError, concat("the module that binds ", type.name(), " is not loaded"));
  return nb::inst_alloc(schema->type);
}

}  // namespace fernwick
