# Writes the desktop entry palomir.desktop for a program at a given path, at
# installation time (the path depends on the prefix given to cmake --install).
# Also a script of its own, for the tests:
#   cmake -DTEMPLATE=t -DPROGRAM=p -DFOLDER=f -P PalomirDesktopEntry.cmake

# The program's path as one argument of an Exec line: always quoted, with the
# characters that quoting reserves escaped, then the line's own escapes for
# backslash and percent.
function(palomir_desktop_exec_argument path out)
    if(path MATCHES "[\n\r\t]")
        message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break or a tab: ${path}")
    endif()
    set(quoted "${path}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    # The value is a string first: its backslashes are doubled again.
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

# palomir_write_desktop_entry(template program folder [update-desktop-database])
# Writes folder/palomir.desktop from the template, with the program's path on
# its Exec line, and refreshes the folder's MIME cache with the tool when given.
function(palomir_write_desktop_entry template program folder)
    palomir_desktop_exec_argument("${program}" PALOMIR_DESKTOP_EXEC)
    file(MAKE_DIRECTORY "${folder}")
    configure_file("${template}" "${folder}/palomir.desktop" @ONLY)
    if(ARGC GREATER 3 AND ARGV3)
        execute_process(COMMAND "${ARGV3}" -q "${folder}" RESULT_VARIABLE refreshed)
        if(NOT refreshed EQUAL 0)
            message(WARNING "update-desktop-database did not refresh ${folder}: ${refreshed}")
        endif()
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    palomir_write_desktop_entry("${TEMPLATE}" "${PROGRAM}" "${FOLDER}")
endif()
