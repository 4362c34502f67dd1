# The 64-bit Windows build: the libraries and their tests, and with the
# libraries that scripts/windows-deps builds from Debian's sources
# (HAVENRUN_WINDOWS_DEPS) the whole program, havenrun.exe.
# Test programs run under Wine in a prefix of their own inside the build folder.
set(HAVENRUN_WINDOWS_DEPS "" CACHE PATH "Folder of the Windows libraries from scripts/windows-deps")
# The shader texts are written by the tool built for this machine: the
# Windows one would need Wine inside the build.
set(HAVENRUN_HOST_SHADER_TEXTS "" CACHE FILEPATH "write-shader-texts built for the build machine")

# glm, the Vulkan headers and (without the built libraries) fmt in header-only
# mode, from Debian's headers. Only these folders are exposed: the rest of
# /usr/include belongs to the Linux C library.
set(havenrun_shared_headers ${CMAKE_BINARY_DIR}/shared-headers)
set(shared_folders glm)
if(HAVENRUN_WINDOWS_DEPS)
  list(APPEND shared_folders vulkan vk_video)
else()
  list(APPEND shared_folders fmt)
endif()
foreach(folder ${shared_folders})
  if(NOT EXISTS ${havenrun_shared_headers}/${folder} AND EXISTS /usr/include/${folder})
    file(MAKE_DIRECTORY ${havenrun_shared_headers})
    file(CREATE_LINK /usr/include/${folder} ${havenrun_shared_headers}/${folder} SYMBOLIC)
  endif()
endforeach()

# One of the built static libraries (lib/libNAME.a) with what it needs of Windows.
function(havenrun_windows_import name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS;INCLUDES;SYSTEM;DEFINES")
  set(files)
  foreach(lib ${arg_LIBS})
    set(file ${HAVENRUN_WINDOWS_DEPS}/lib/lib${lib}.a)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: run scripts/windows-deps")
    endif()
    list(APPEND files ${file})
  endforeach()
  set(includes ${HAVENRUN_WINDOWS_DEPS}/include)
  foreach(folder ${arg_INCLUDES})
    list(APPEND includes ${HAVENRUN_WINDOWS_DEPS}/include/${folder})
  endforeach()
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${files};${arg_SYSTEM}"
                        INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

if(HAVENRUN_WINDOWS_DEPS)
  havenrun_windows_import(fmt::fmt LIBS fmt)
  havenrun_windows_import(SDL2::SDL2 LIBS SDL2 INCLUDES SDL2
    SYSTEM m user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32 dinput8)
  havenrun_windows_import(Vulkan::Vulkan LIBS vulkan-1)
  set_property(TARGET Vulkan::Vulkan APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${havenrun_shared_headers})
  havenrun_windows_import(PkgConfig::SHADERC LIBS shaderc_combined)
  havenrun_windows_import(PNG::PNG LIBS png16 SYSTEM /usr/x86_64-w64-mingw32/lib/libz.a)
  havenrun_windows_import(PkgConfig::BULLET LIBS BulletSoftBody BulletDynamics BulletCollision LinearMath
                          INCLUDES bullet)
  havenrun_windows_import(PkgConfig::ENET LIBS enet SYSTEM ws2_32 winmm)
  havenrun_windows_import(PkgConfig::SODIUM LIBS sodium DEFINES SODIUM_STATIC=1 SYSTEM advapi32)
  havenrun_windows_import(PkgConfig::VORBISFILE LIBS vorbisfile vorbis ogg)
  havenrun_windows_import(PkgConfig::VORBISENC LIBS vorbisenc vorbis ogg)
  havenrun_windows_import(PkgConfig::FREETYPE LIBS freetype INCLUDES freetype2 SYSTEM /usr/x86_64-w64-mingw32/lib/libz.a)
else()
  add_library(havenrun_fmt INTERFACE)
  target_include_directories(havenrun_fmt SYSTEM INTERFACE ${havenrun_shared_headers})
  target_compile_definitions(havenrun_fmt INTERFACE FMT_HEADER_ONLY)
  add_library(fmt::fmt ALIAS havenrun_fmt)
endif()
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

if(HAVENRUN_WINDOWS_DEPS)
  # The whole program, as on Linux (src/CMakeLists.txt); the memory report
  # reads the process memory counters.
  add_subdirectory(src)
  target_link_libraries(havenrun_game PUBLIC psapi)
else()
  havenrun_library(havenrun_core ${src}/core)
  target_include_directories(havenrun_core PUBLIC ${src})
  target_link_libraries(havenrun_core PUBLIC fmt::fmt ${HAVENRUN_GLM} Threads::Threads)
endif()

# Event log, command line and option readers, settings-file lines, frame pacing,
# and the few game modules whose names and tables they read.
add_library(havenrun_portable STATIC
  ${src}/base/args.cpp ${src}/base/event_log.cpp ${src}/main/frame_pacing.cpp ${src}/base/options.cpp
  ${src}/base/settings_file.cpp ${src}/base/settings_choices.cpp
  ${src}/game/hud.cpp ${src}/game/map_rotation.cpp ${src}/game/menus.cpp ${src}/game/perks.cpp
  ${src}/base/join_address.cpp ${src}/net/sockets.cpp ${src}/net/sockets_windows.cpp)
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

# The program under Wine on the sample install, beside the Linux build
# (HAVENRUN_HOST_BUILD), each case on a display of its own.
set(HAVENRUN_HOST_BUILD "" CACHE PATH "The Linux build the Windows program's runs are compared with")
if(HAVENRUN_WINDOWS_DEPS AND HAVENRUN_HOST_BUILD)
  # Debian has no Windows ffmpeg: the recording run's encoder is this stand-in,
  # alone in its folder, which the run puts on the program's PATH.
  add_executable(stand_in_encoder ${tests}/windows/stand_in_encoder.cpp)
  target_link_libraries(stand_in_encoder PRIVATE pkg_assets)
  set_target_properties(stand_in_encoder PROPERTIES OUTPUT_NAME ffmpeg
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stand-in-encoder)
  foreach(case screenshot play join record)
    add_test(NAME WineProgram.${case}
             COMMAND bash ${tests}/windows/program_under_wine.sh ${case} $<TARGET_FILE:havenrun> ${HAVENRUN_HOST_BUILD}
                     ${CMAKE_BINARY_DIR}/stand-in-encoder ${CMAKE_BINARY_DIR}/wine-runs/${case})
    # One at a time, in a prefix apart from the library tests': Wine's desktop
    # keeps the display of whichever program started its server first.
    set_tests_properties(WineProgram.${case} PROPERTIES TIMEOUT 900 RESOURCE_LOCK wine_program
                         ENVIRONMENT WINEPREFIX=${CMAKE_BINARY_DIR}/wine-program-prefix)
  endforeach()
endif()
