# Every outside library comes from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(glm REQUIRED)
find_package(GTest REQUIRED)
find_package(PNG REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Vulkan REQUIRED)
find_package(benchmark)
# Debian's libshaderc.so leaves glslang unresolved: link the combined static
# library with the glslang and SPIRV-Tools archives after it.
pkg_check_modules(SHADERC REQUIRED IMPORTED_TARGET shaderc_combined spirv)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# The text HUD line is drawn in a system font (DejaVu Sans) through FreeType.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Tests and benchmarks make their songs with the encoder.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)

if(TARGET glm::glm)
  set(HAVENRUN_GLM glm::glm)
else()
  set(HAVENRUN_GLM glm)
endif()
