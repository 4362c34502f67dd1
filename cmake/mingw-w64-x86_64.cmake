# Cross build for 64-bit Windows with Debian's mingw-w64 compilers. The posix
# flavour gives std::thread and std::mutex; the test programs run under Wine.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HAVENRUN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HAVENRUN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HAVENRUN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HAVENRUN_MINGW_TRIPLE}-windres)

# Look for target libraries and headers only in the mingw-w64 tree, for tools on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HAVENRUN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C++ runtime and winpthread inside: Wine then needs no DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
