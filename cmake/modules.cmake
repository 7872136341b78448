# fernwick_modules([IN <package>] [RUNNABLE] <name>...)
#
# Makes each name importable below `fernwick`. The module is a stub that forwards to the NB_MODULE in
# libfernwick whose name is the dotted path with underscores: fernwick_models_program.
#
# `python -m` cannot run an extension module, so a RUNNABLE one becomes the `__init__` of a package,
# beside a `__main__.py` from python/fernwick.
function(fernwick_modules)
  cmake_parse_arguments(PARSE_ARGV 0 arg "RUNNABLE" "IN" "")
  foreach(module IN LISTS arg_UNPARSED_ARGUMENTS)
    if(arg_IN)
      set(module ${arg_IN}.${module})
    endif()
    set_property(GLOBAL APPEND PROPERTY FERNWICK_MODULES fernwick.${module})
    string(REPLACE "." "_" unique ${module})
    string(REPLACE "." "/" file fernwick.${module})
    cmake_path(GET file FILENAME name)
    if(arg_RUNNABLE)
      string(APPEND file /__init__)
    endif()
    cmake_path(GET file PARENT_PATH folder)
    cmake_path(GET file FILENAME stem)
    file(RELATIVE_PATH library /${folder} /fernwick)

    configure_file(cmake/module.cpp.in modules/${unique}.cpp @ONLY)
    add_library(module_${unique} MODULE ${CMAKE_CURRENT_BINARY_DIR}/modules/${unique}.cpp)
    target_link_libraries(module_${unique} PRIVATE fernwick)
    set_target_properties(module_${unique} PROPERTIES
      PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${NB_SUFFIX} LIBRARY_OUTPUT_DIRECTORY modules/${unique}
      LINK_DEPENDS_NO_SHARED ON
      INSTALL_RPATH "$<IF:$<PLATFORM_ID:Darwin>,@loader_path,$ORIGIN>/${library}")
    install(TARGETS module_${unique} LIBRARY DESTINATION ${folder})
  endforeach()
endfunction()

# Once everything is installed, imports each module made so far and writes its type stub beside it.
function(fernwick_install_stubs)
  get_property(modules GLOBAL PROPERTY FERNWICK_MODULES)
  list(JOIN modules " " modules)
  install(CODE "execute_process(
    COMMAND \"${Python_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/cmake/generate_stubs.py\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" ${modules}
    COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
