# Runs the film data generator into OUTPUT and compares its files with those
# in SOURCES.
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the film data generator failed: ${status}")
endif()
foreach(name stock_records.cpp film_response_data.cpp)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
        "${OUTPUT}/${name}" "${SOURCES}/${name}" RESULT_VARIABLE different)
    if(NOT different EQUAL 0)
        message(FATAL_ERROR "${name} differs from what the generator writes")
    endif()
endforeach()
