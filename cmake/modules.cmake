# A module folder becomes one static library of every .cpp below it.
# New files need no edit here: the glob is re-checked at each build.
function(havenrun_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # An empty folder still makes a valid library, so dependants link before it has code.
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}_anchor.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// keeps an empty library linkable\n")
  endif()
  add_library(${name} STATIC ${sources} ${anchor})
endfunction()

# Every .cpp under a test folder goes into one GoogleTest program, linked with
# the libraries that follow the folder. Tests matching an `EXCLUDE` pattern
# (GoogleTest's filter form) are left out of the discovered ctest entries,
# for a ctest entry of their own that sets up what they need.
function(havenrun_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "EXCLUDE" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # One emulator start per program, not per test: Wine takes a while to start.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  elseif(arg_EXCLUDE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER -${arg_EXCLUDE})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# A shared library of the objects of the static libraries that follow the name,
# for the test programs and benchmarks (HAVENRUN_SHARED_RUNTIME): they link it
# instead of those libraries. Calls inside it bind to its own functions at link
# time; data stays one copy per process, shared with the program that loads it.
function(havenrun_shared_library name)
  set(objects)
  foreach(library ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  add_library(${name} SHARED ${objects})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  if(NOT HAVENRUN_SANITIZE)
    # Every symbol it needs comes from the libraries it names.
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
