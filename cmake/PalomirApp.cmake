# Helpers for the application's modules and their tests. Each module is one
# static library; its models link Qt Core and Gui only, so that they run in tests
# without a screen, and the widget libraries add Widgets.

# The schema's messages that the client's headers bring into nearly every file
# of the modules and tests that talk to the backend. Parsing them is most of
# such a file's front end; compiling them once into the shared precompiled
# headers saves more than loading the larger header costs the files that do
# not need them.
set(PALOMIR_APP_SCHEMA_HEADERS
    <chrono> <coroutine> <cstdint> <exception> <mutex> <set> <string_view> <unordered_map>
    <variant> <google/protobuf/descriptor.pb.h> <google/protobuf/message.h>
    <palomir/v1/catalog_service.pb.h> <palomir/v1/document.pb.h> <palomir/v1/render.pb.h>
    <palomir/v1/event.pb.h> <palomir/v1/render_service.pb.h> <palomir/v1/edit_service.pb.h>
    <palomir/v1/ai_service.pb.h> <palomir/v1/job_service.pb.h>)

# palomir_app_module(NAME client [SEPARATE] [FOLDERS a b ...] QT Core Gui DEPENDS ...
#                    PRIVATE_DEPENDS ...)
# Declares the static library palomir_app_<NAME> from the .cpp files of the current
# folder and of the FOLDERS under it (a module's rooms, one per tool); public
# headers live under include/palomir/<namespace>/. The headers are
# listed too, so that AUTOMOC finds the Q_OBJECT classes declared in them. Its
# files are compiled several to a unit (palomir_unity), unless SEPARATE.
function(palomir_app_module)
    cmake_parse_arguments(ARG "SEPARATE" "NAME" "QT;DEPENDS;PRIVATE_DEPENDS;FOLDERS" ${ARGN})
    set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(folder IN LISTS ARG_FOLDERS)
        list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp")
    add_library(palomir_app_${ARG_NAME} STATIC ${sources} ${headers})
    set_target_properties(palomir_app_${ARG_NAME} PROPERTIES AUTOMOC ON)
    target_include_directories(palomir_app_${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    set(qt_targets)
    foreach(component IN LISTS ARG_QT)
        list(APPEND qt_targets Qt6::${component})
    endforeach()
    target_link_libraries(palomir_app_${ARG_NAME} PUBLIC ${qt_targets} ${ARG_DEPENDS}
                          PRIVATE ${ARG_PRIVATE_DEPENDS})
    if(NOT ARG_SEPARATE)
        palomir_unity(palomir_app_${ARG_NAME})
    endif()
    # A module of many files loads one of two precompiled headers (the
    # standard library's, Qt's and the schema's common headers, with Widgets
    # for the widget libraries), compiled once for all modules in app/.
    list(LENGTH sources source_count)
    if(source_count GREATER_EQUAL 8)
        if(Widgets IN_LIST ARG_QT)
            set(host palomir_app_widgets_precompiled)
        else()
            set(host palomir_app_core_precompiled)
        endif()
        target_precompile_headers(palomir_app_${ARG_NAME} REUSE_FROM ${host})
        if(PALOMIR_CCACHE)
            target_compile_options(palomir_app_${ARG_NAME} PRIVATE -fpch-preprocess)
        endif()
    endif()
endfunction()

# palomir_app_tests(NAME client [WIDGETS] DEPENDS ... [CAMERA_FILES pattern...])
# One GoogleTest executable from the .cpp files of the current folder. Its main
# gives the process private XDG folders and an offscreen Qt application
# (QApplication with WIDGETS, QGuiApplication otherwise) before any test runs.
# The tests matching the CAMERA_FILES patterns need the optional camera files
# and carry the CTest label camera-files, as palomir_tests' do.
function(palomir_app_tests)
    cmake_parse_arguments(ARG "WIDGETS" "NAME" "DEPENDS;CAMERA_FILES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp")
    add_executable(palomir_app_${ARG_NAME}_tests ${sources} ${headers})
    set_target_properties(palomir_app_${ARG_NAME}_tests PROPERTIES AUTOMOC ON)
    if(ARG_WIDGETS)
        set(main palomir_app_widgets_test_main)
    else()
        set(main palomir_app_test_main)
    endif()
    target_link_libraries(palomir_app_${ARG_NAME}_tests PRIVATE ${main} ${ARG_DEPENDS})
    # The tests' own code is glue around the modules, which keep their
    # optimisation: optimising it less and keeping line tables only for its
    # debug information takes about a third off its compile time (and most of
    # the objects' size) without slowing the tests.
    palomir_test_code_options(palomir_app_${ARG_NAME}_tests)
    palomir_unity(palomir_app_${ARG_NAME}_tests)
    # Every executable loads the one precompiled header of GoogleTest, Qt and
    # the schema's messages that palomir_app_test_precompiled compiles, with
    # the flags and macros that header needs.
    target_link_libraries(palomir_app_${ARG_NAME}_tests PRIVATE palomir_app_test_precompiled_flags)
    target_precompile_headers(palomir_app_${ARG_NAME}_tests REUSE_FROM palomir_app_test_precompiled)
    if(PALOMIR_CCACHE)
        target_compile_options(palomir_app_${ARG_NAME}_tests PRIVATE -fpch-preprocess)
    endif()
    if(ARG_CAMERA_FILES)
        list(JOIN ARG_CAMERA_FILES ":" camera_filter)
        gtest_discover_tests(palomir_app_${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
                             TEST_FILTER "-${camera_filter}"
                             PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        gtest_discover_tests(palomir_app_${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
                             TEST_FILTER "${camera_filter}"
                             PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS camera-files)
    else()
        gtest_discover_tests(palomir_app_${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
                             PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()

# palomir_check_cores_without_widgets(DIRECTORY dir)
# Stops the configure when a library named *_core below `dir` reaches
# Qt6::Widgets through its link closure: the models' cores run in tests
# without a screen, so no core may link Widgets, not even through a module
# it links. Called once every module's targets exist.
function(palomir_check_cores_without_widgets)
    cmake_parse_arguments(ARG "" "DIRECTORY" "" ${ARGN})
    set(folders "${ARG_DIRECTORY}")
    set(cores)
    while(folders)
        list(POP_FRONT folders folder)
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            if(target MATCHES "_core$")
                list(APPEND cores ${target})
            endif()
        endforeach()
        get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${children})
    endwhile()
    foreach(core IN LISTS cores)
        # What leads from the core to each library reached, to name the way
        # when Widgets is among them.
        set(pending ${core})
        set(seen)
        string(MAKE_C_IDENTIFIER "${core}" root)
        set(way_${root}_${root} "${core}")
        while(pending)
            list(POP_FRONT pending current)
            if(current IN_LIST seen)
                continue()
            endif()
            list(APPEND seen ${current})
            string(MAKE_C_IDENTIFIER "${current}" key)
            if(current STREQUAL "Qt6::Widgets")
                message(FATAL_ERROR "${core} links Qt6::Widgets (${way_${root}_${key}}): "
                        "a core library stays without Widgets")
            endif()
            if(NOT TARGET ${current})
                continue()
            endif()
            set(links)
            get_target_property(aliased ${current} ALIASED_TARGET)
            if(aliased)
                list(APPEND links ${aliased})
            else()
                get_target_property(type ${current} TYPE)
                if(NOT type STREQUAL "INTERFACE_LIBRARY")
                    get_target_property(direct ${current} LINK_LIBRARIES)
                    if(direct)
                        list(APPEND links ${direct})
                    endif()
                endif()
                get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
                if(interface)
                    list(APPEND links ${interface})
                endif()
            endif()
            foreach(link IN LISTS links)
                # $<LINK_ONLY:x> names a library all the same; other
                # expressions, flags and the folder marks CMake adds do not.
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
                if(link MATCHES "^\\$<" OR link MATCHES "^-" OR link MATCHES "^::@")
                    continue()
                endif()
                string(MAKE_C_IDENTIFIER "${link}" next)
                if(NOT DEFINED way_${root}_${next})
                    set(way_${root}_${next} "${way_${root}_${key}} -> ${link}")
                endif()
                list(APPEND pending ${link})
            endforeach()
        endwhile()
    endforeach()
endfunction()
