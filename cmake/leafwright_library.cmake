# lw_add_library(<target> [SHARED] [DIRS dir...] [LIBS ...] [PRIVATE_LIBS ...])
#
# A library of every .cpp and .c file below the given folders of the
# current source folder (all of it when DIRS is absent), leaving out tests/,
# bench/ and fuzz/. Headers are included from the project root:
# #include "swfwriter/tags/swf.h".
#
# Static unless SHARED. A shared library holds process-wide state that a
# program and the libraries it loads must share (the object table, the
# registry, the clipboard): it lands in the program folder, is found there
# through RUNPATH $ORIGIN, and is never unloaded once loaded (-z nodelete),
# so the objects it made and the threads it runs never outlive its code.
# A shared library also has a static twin, <target>_static, built only for
# a program that must run without the program folder (the package stub):
# such a program carries the platform it uses.
function(lw_add_library target)
  cmake_parse_arguments(ARG "SHARED" "" "DIRS;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  # Matched below the source folder only: the checkout's own path may hold
  # any of these names.
  set(kept)
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    if(NOT rel MATCHES "(^|/)(tests|bench|fuzz)/")
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(sources ${kept})
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS} ${ARG_PRIVATE_LIBS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${target} SHARED ${sources})
    # Calls inside the library bind to the library itself; nothing here is
    # meant to be replaced from outside.
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    target_link_options(${target} PRIVATE -Wl,-z,nodelete -Wl,--no-undefined)
    set(static_libs)
    foreach(lib ${ARG_LIBS})
      if(TARGET ${lib}_static)
        list(APPEND static_libs ${lib}_static)
      else()
        list(APPEND static_libs ${lib})
      endif()
    endforeach()
    add_library(${target}_static STATIC EXCLUDE_FROM_ALL ${sources})
    target_include_directories(${target}_static PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target}_static PUBLIC ${static_libs} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# lw_glob_tests(<var> <folder>): the *_test.cpp files of a tests folder.
function(lw_glob_tests var folder)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
