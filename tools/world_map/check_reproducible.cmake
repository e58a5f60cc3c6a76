# Runs the world map generator again into OUTPUT and compares its file with the
# one the build made (BUILT).
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND "${GENERATOR}" "${GSHHG}" ${LISTINGS} "${OUTPUT}"
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the world map generator failed: ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${BUILT}"
    RESULT_VARIABLE different)
file(REMOVE_RECURSE "${folder}")
if(NOT different EQUAL 0)
    message(FATAL_ERROR "a second run of the world map generator wrote other bytes")
endif()
