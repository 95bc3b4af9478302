# oxw_library(NAME [SHARED] DEPS ...): a library of every .cpp in the calling folder.
function(oxw_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    # A folder of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# oxw_unit_tests(NAME [ISOLATED] [PATTERN GLOB] [EXCLUDE REGEX] DEPS ...): one GoogleTest program of
# every tests/*.cpp in the folder (or those matching PATTERN, less those matching EXCLUDE), so that
# a folder's stress tests can be a program of their own with the stress label. ISOLATED runs each
# test through tests/run-isolated, for tests that use the fixed channel ports or the scenes'
# shared-memory names.
function(oxw_unit_tests name)
  cmake_parse_arguments(ARG "ISOLATED" "PATTERN;EXCLUDE" "DEPS;LABELS" ${ARGN})
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "*.cpp")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/${ARG_PATTERN}")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(ARG_ISOLATED)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/run-isolated")
  endif()
  # Discovered tests can carry only one label, so further labels are joined to it: ctest -L
  # matches a pattern, and "unit-stress" answers both -L unit and -L stress.
  string(JOIN "-" label unit ${ARG_LABELS})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS ${label}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60)
endfunction()

# oxw_tool(NAME SOURCES... DEPS ...): a developer tool placed in build/bin.
function(oxw_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${OXW_TOOL_DIR}")
endfunction()

# oxw_program(NAME EXE_NAME SOURCES... DEPS ...): a system program installed under its Windows name.
function(oxw_program name exe_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME "${exe_name}" SUFFIX "")
  install(TARGETS ${name} RUNTIME DESTINATION "${OXW_PROGRAM_DIR}")
endfunction()

# oxw_subdirectories(): adds every subfolder of the calling folder that has a CMakeLists.txt.
function(oxw_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(dir ${dirs})
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
