/*
 * Defines the Python extension module by calling the binders in turn; the program class made by
 * bind_program is passed on to the binders that extend it.
 */
#include "models/program/file_description.hpp"
#include "models/program/program.hpp"
#include "models/program/serialization.hpp"
#include "support/bind.hpp"

using namespace fernwick;

NB_MODULE(fernwick_models_program, module) {
  module.doc() = "The program and its divisions, sections, paragraphs and file descriptions.";
  // Comes before the binders because nanobind needs a base class such as ASTNode registered before
  // a class derived from it.
  import_modules({"fernwick.models.node_core"});
  bind_structure(module);
  ProgramClass program = bind_program(module);
  bind_detection(program);
  bind_document(program);
  bind_file_description(module);
  bind_record<SerializationConfig>(module, "SerializationConfig",
                                   "What a program's `to_dict` writes at its top level.");
  // `SerializationConfig` is made here, where `to_dict` reads it, and exported by `fernwick.plugins`.
  module.attr("__all__") = List<Text>{"CobolProgram"_t, "CobolDivision"_t, "CobolSection"_t,
                                      "CobolParagraph"_t, "CobolFileDescription"_t};
}
