# Helpers for the libFuzzer targets in the fuzz/ folders beside the readers.
# Each such folder is a CMake project of its own, built with clang 14 outside
# the project's presets; scripts/fuzz.sh builds all of them in one tree, so
# the libraries below are defined once and shared by every target there.
#
#   include(<root>/cmake/fuzz_target.cmake)
#   lw_add_fuzzer(<target> SOURCES ... LIBS <library>...)
#
# <library> is a project library by its usual name (platform_core,
# platform_gdi, platform_metafile, platform_gdiplus, platform_com,
# platform_pdfpage, platform_office, swfwriter, pageconv, siblings_package_archive,
# siblings_package_stub),
# rebuilt here with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzer's coverage instrumentation, without its tests, benchmarks and fuzz
# folders.
include_guard(DIRECTORY)

# Imported targets are seen by every fuzz project of the tree.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)

get_filename_component(LW_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(LW_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# One instrumented static library of every source below the folders.
function(lw_fuzz_define_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${LW_ROOT}/${dir}/*.cpp ${LW_ROOT}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  set(kept)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${LW_ROOT} ${src})
    if(NOT rel MATCHES "/(tests|bench|fuzz)/")
      list(APPEND kept ${src})
    endif()
  endforeach()
  add_library(lwfuzz_${name} STATIC ${kept})
  target_include_directories(lwfuzz_${name} PUBLIC ${LW_ROOT})
  target_compile_features(lwfuzz_${name} PUBLIC cxx_std_20)
  target_compile_options(lwfuzz_${name} PUBLIC ${LW_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link -g -O1)
  target_link_libraries(lwfuzz_${name} PUBLIC ${ARG_LIBS})
endfunction()

# Defines a project library (and those it stands on) unless it exists.
function(lw_fuzz_require name)
  if(TARGET lwfuzz_${name})
    return()
  endif()
  if(name STREQUAL "platform_core")
    lw_fuzz_define_library(${name} DIRS platform/core LIBS Threads::Threads ${CMAKE_DL_LIBS})
  elseif(name STREQUAL "platform_gdi")
    lw_fuzz_require(platform_core)
    find_package(Freetype REQUIRED)
    pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
    lw_fuzz_define_library(${name} DIRS platform/gdi
                           LIBS lwfuzz_platform_core Freetype::Freetype PkgConfig::FONTCONFIG)
  elseif(name STREQUAL "platform_metafile")
    lw_fuzz_require(platform_gdi)
    lw_fuzz_define_library(${name} DIRS platform/metafile LIBS lwfuzz_platform_gdi)
  elseif(name STREQUAL "platform_gdiplus")
    lw_fuzz_require(platform_metafile)
    find_package(ZLIB REQUIRED)
    find_package(JPEG REQUIRED)
    pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
    pkg_check_modules(RASTER REQUIRED IMPORTED_TARGET GLOBAL librsvg-2.0 cairo gdk-pixbuf-2.0)
    find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)
    lw_fuzz_define_library(${name} DIRS platform/gdiplus
                           LIBS lwfuzz_platform_metafile PkgConfig::PNG JPEG::JPEG ZLIB::ZLIB
                                PkgConfig::RASTER ${EMF2SVG_LIBRARY})
  elseif(name STREQUAL "swfwriter")
    find_package(ZLIB REQUIRED)
    find_package(JPEG REQUIRED)
    find_package(Freetype REQUIRED)
    lw_fuzz_define_library(${name} DIRS swfwriter LIBS ZLIB::ZLIB JPEG::JPEG Freetype::Freetype)
    # The geometry must repeat exactly, as in the project's own build.
    target_compile_options(lwfuzz_${name} PRIVATE -ffp-contract=off)
  elseif(name STREQUAL "pageconv")
    lw_fuzz_require(swfwriter)
    lw_fuzz_require(platform_gdiplus)
    lw_fuzz_define_library(${name} DIRS pageconv LIBS lwfuzz_swfwriter lwfuzz_platform_gdiplus)
  elseif(name STREQUAL "platform_com")
    lw_fuzz_require(platform_core)
    lw_fuzz_define_library(${name} DIRS platform/com LIBS lwfuzz_platform_core)
  elseif(name STREQUAL "platform_pdfpage")
    lw_fuzz_require(platform_metafile)
    pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET GLOBAL libqpdf)
    lw_fuzz_define_library(${name} DIRS platform/pdfpage LIBS lwfuzz_platform_metafile PkgConfig::QPDF)
    # qpdf's headers do not build as C++20 with clang 14 and libstdc++ 12;
    # the page reader needs nothing newer than C++17.
    file(GLOB reader_sources ${LW_ROOT}/platform/pdfpage/*.cpp)
    set_source_files_properties(${reader_sources} TARGET_DIRECTORY lwfuzz_${name}
                                PROPERTIES COMPILE_OPTIONS -std=gnu++17)
  elseif(name STREQUAL "platform_office")
    lw_fuzz_require(platform_core)
    lw_fuzz_define_library(${name} DIRS platform/office LIBS lwfuzz_platform_core)
  elseif(name STREQUAL "siblings_package_archive")
    find_package(ZLIB REQUIRED)
    pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
    lw_fuzz_define_library(${name} DIRS siblings/package/archive LIBS PkgConfig::LIBZIP ZLIB::ZLIB)
  elseif(name STREQUAL "siblings_package_stub")
    lw_fuzz_define_library(${name} DIRS siblings/package/stub)
  else()
    message(FATAL_ERROR "lw_fuzz_require: no library ${name}")
  endif()
endfunction()

# A libFuzzer program of the sources, linked with the libraries named.
function(lw_add_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(libs)
  foreach(lib ${ARG_LIBS})
    lw_fuzz_require(${lib})
    list(APPEND libs lwfuzz_${lib})
  endforeach()
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${LW_FUZZ_SANITIZE} -fsanitize=fuzzer -g -O1 -Wall -Wextra)
  target_link_options(${target} PRIVATE ${LW_FUZZ_SANITIZE} -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
