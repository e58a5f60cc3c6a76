# The build tree is laid out as an installation is, so that a program run from
# it finds its parts where the installed program does, relative to its own
# folder:
#   bin/               the program
#   lib/               libpalomir_backend.so and libpalomir_schema.so (the
#                      backend looks for the models it carries in
#                      ../share/palomir/models from its own folder)
#   lib/palomir/       the compute kernels
#   libexec/palomir/   the command-line helper, which is not built here
#   share/palomir/     the configuration, the world map and the carried models
set(PALOMIR_BUILD_BINDIR "${CMAKE_BINARY_DIR}/bin")
set(PALOMIR_BUILD_LIBDIR "${CMAKE_BINARY_DIR}/lib")
set(PALOMIR_BUILD_KERNELSDIR "${CMAKE_BINARY_DIR}/lib/palomir")
set(PALOMIR_BUILD_LIBEXECDIR "${CMAKE_BINARY_DIR}/libexec/palomir")
set(PALOMIR_BUILD_DATADIR "${CMAKE_BINARY_DIR}/share/palomir")
file(MAKE_DIRECTORY "${PALOMIR_BUILD_BINDIR}" "${PALOMIR_BUILD_LIBDIR}" "${PALOMIR_BUILD_KERNELSDIR}"
     "${PALOMIR_BUILD_LIBEXECDIR}" "${PALOMIR_BUILD_DATADIR}")

# palomir_place_program(target)
# Puts the executable `target` in the build tree's bin/, where the program
# lies, so that it finds the program's parts as the program does.
function(palomir_place_program target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PALOMIR_BUILD_BINDIR}")
endfunction()
