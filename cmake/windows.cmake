# The 64-bit Windows build of the libraries that need no window, GPU, sound or
# physics library (Debian has no Windows builds of those), with their tests.
# Test programs run under Wine in a prefix of their own inside the build folder.

# fmt in header-only mode and glm, both from Debian's headers. Only these two
# folders are exposed: the rest of /usr/include belongs to the Linux C library.
set(havenrun_shared_headers ${CMAKE_BINARY_DIR}/shared-headers)
foreach(folder fmt glm)
  if(NOT EXISTS ${havenrun_shared_headers}/${folder})
    file(MAKE_DIRECTORY ${havenrun_shared_headers})
    file(CREATE_LINK /usr/include/${folder} ${havenrun_shared_headers}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(havenrun_fmt INTERFACE)
target_include_directories(havenrun_fmt SYSTEM INTERFACE ${havenrun_shared_headers})
target_compile_definitions(havenrun_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS havenrun_fmt)
add_library(havenrun_glm INTERFACE)
target_include_directories(havenrun_glm SYSTEM INTERFACE ${havenrun_shared_headers})
set(HAVENRUN_GLM havenrun_glm)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# GoogleTest built for the target from Debian's source package.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its own CMake files add the GTest:: names.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
    DISPLAY= wine)

add_subdirectory(pkg-assets)

set(src ${CMAKE_SOURCE_DIR}/src)
set(tests ${CMAKE_SOURCE_DIR}/tests)

havenrun_library(havenrun_core ${src}/core)
target_include_directories(havenrun_core PUBLIC ${src})
target_link_libraries(havenrun_core PUBLIC fmt::fmt ${HAVENRUN_GLM} Threads::Threads)

# Event log, command line and option readers, settings-file lines, frame pacing,
# and the few game modules whose names and tables they read.
add_library(havenrun_portable STATIC
  ${src}/main/args.cpp ${src}/main/event_log.cpp ${src}/main/frame_pacing.cpp ${src}/main/options.cpp
  ${src}/launcher/settings_file.cpp
  ${src}/game/hud.cpp ${src}/game/map_rotation.cpp ${src}/game/menus.cpp ${src}/game/perks.cpp
  ${src}/net/join_address.cpp ${src}/net/sockets.cpp)
target_include_directories(havenrun_portable PUBLIC ${src})
target_link_libraries(havenrun_portable PUBLIC havenrun_core pkg_assets ws2_32)

havenrun_tests(core_tests ${tests}/core havenrun_core)

add_executable(main_tests
  ${tests}/main/args_test.cpp ${tests}/main/event_log_test.cpp
  ${tests}/main/frame_pacing_test.cpp ${tests}/main/options_test.cpp
  ${tests}/launcher/settings_file_test.cpp ${tests}/net/join_address_test.cpp)
target_include_directories(main_tests PRIVATE ${tests})
target_link_libraries(main_tests PRIVATE havenrun_portable pkg_assets_testing GTest::gtest GTest::gmock GTest::gtest_main)
add_test(NAME main_tests COMMAND main_tests --gtest_brief=1)

# What only Windows has: the registry, drive letters, replacing open files,
# arguments in UTF-16.
add_executable(windows_tests ${tests}/windows/windows_test.cpp)
target_link_libraries(windows_tests PRIVATE havenrun_portable pkg_assets_testing GTest::gtest GTest::gmock
                      GTest::gtest_main)
add_test(NAME windows_tests COMMAND windows_tests --gtest_brief=1)
# Started by the argument test, next to the test program, with a command line
# the test chooses: the test does not depend on how it is itself run.
add_executable(print_arguments ${tests}/windows/print_arguments.cpp)
target_link_libraries(print_arguments PRIVATE pkg_assets)
add_dependencies(windows_tests print_arguments)
