# Installation: `cmake --install <build> --prefix P` lays P out as the build
# tree is (see PalomirLayout.cmake), so the installed program finds its parts
# where it finds them in the build tree, relative to its own folder:
#   bin/Palomir                              the program
#   lib/                                     the backend and schema libraries, the inference plugin
#   lib/palomir/                             the compute kernels
#   share/palomir/                           the world map (and whatever data the program carries)
#   share/applications/palomir.desktop       the desktop entry
#   share/icons/hicolor/scalable/apps/palomir.svg  the icon it names
# The program looks for ../lib and ../share from its folder whatever the
# prefix, so these folders are fixed: also where GNUInstallDirs would pick a
# multiarch library folder (a prefix of /usr on Debian), and over a value given
# on the command line, which would make an installation that cannot start.
set(palomir_install_kinds BINDIR LIBDIR DATAROOTDIR)
set(palomir_install_folders bin lib share)
foreach(kind folder IN ZIP_LISTS palomir_install_kinds palomir_install_folders)
    set(CMAKE_INSTALL_${kind} "${folder}" CACHE PATH "Fixed: the program's layout below the prefix")
endforeach()
include(GNUInstallDirs)
set(palomir_install_reread OFF)
foreach(kind folder IN ZIP_LISTS palomir_install_kinds palomir_install_folders)
    if(NOT CMAKE_INSTALL_${kind} STREQUAL folder)
        message(STATUS "CMAKE_INSTALL_${kind} is ${folder}, not ${CMAKE_INSTALL_${kind}}: "
            "the program finds its parts relative to its own folder")
        set(CMAKE_INSTALL_${kind} "${folder}" CACHE PATH "Fixed: the program's layout below the prefix" FORCE)
        set(palomir_install_reread ON)
    endif()
endforeach()
if(palomir_install_reread)
    include(GNUInstallDirs)
endif()

# The MIME types the program opens, one list for the desktop entry (and for
# the program, which declares the same).
set(PALOMIR_DECLARED_TYPES_FILE "${PROJECT_SOURCE_DIR}/app/resources/declared_types.txt")
# The desktop entry, with everything but the program's path, which only the
# installation knows.
set(PALOMIR_DESKTOP_ENTRY_TEMPLATE "${CMAKE_BINARY_DIR}/install/palomir.desktop.in")

# palomir_install_program()
# Called once every target exists: installs the program when it is built
# (component "application"), its desktop entry, and gives the program the run
# path that finds the backend library beside it in ../lib. The backend's own
# libraries install with the backend (component "runtime"), the world map with
# its generator.
function(palomir_install_program)
    file(STRINGS "${PALOMIR_DECLARED_TYPES_FILE}" declared REGEX "^[a-z]")
    list(TRANSFORM declared STRIP)
    set(PALOMIR_DESKTOP_MIME_TYPES "${declared};")
    # Kept for the installation, which fills in the program's path.
    set(PALOMIR_DESKTOP_EXEC "@PALOMIR_DESKTOP_EXEC@")
    configure_file("${PROJECT_SOURCE_DIR}/app/resources/palomir.desktop.in"
        "${PALOMIR_DESKTOP_ENTRY_TEMPLATE}" @ONLY)

    # Without the program there is nothing for an entry to start.
    if(NOT TARGET Palomir)
        return()
    endif()
    set_target_properties(Palomir PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS Palomir RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT application)
    # The entry's icon, by name from the icon theme every desktop falls back to.
    install(FILES "${PROJECT_SOURCE_DIR}/app/resources/icons/palomir.svg"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps" COMPONENT application)

    # The entry names the installed program by its absolute path (the prefix
    # need not be on PATH); desktops read the folder's MIME cache, which
    # update-desktop-database refreshes when it is there.
    find_program(PALOMIR_UPDATE_DESKTOP_DATABASE update-desktop-database)
    install(CODE "
        include(\"${PROJECT_SOURCE_DIR}/cmake/PalomirDesktopEntry.cmake\")
        set(palomir_applications
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/applications\")
        message(STATUS \"Installing: \${palomir_applications}/palomir.desktop\")
        palomir_write_desktop_entry(\"${PALOMIR_DESKTOP_ENTRY_TEMPLATE}\"
            \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Palomir\" \"\${palomir_applications}\"
            \"${PALOMIR_UPDATE_DESKTOP_DATABASE}\")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${palomir_applications}/palomir.desktop\")
        " COMPONENT application)
endfunction()
