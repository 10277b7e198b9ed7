# Project-wide compile settings and helpers.

set(ORVIK_ROOT ${CMAKE_SOURCE_DIR})

add_compile_options(-Wall -Wextra)
if(ORVIK_WERROR)
  add_compile_options(-Werror)
endif()

if(ORVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVIK_TSAN)
  if(ORVIK_SANITIZE)
    message(FATAL_ERROR "ORVIK_TSAN and ORVIK_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# In the fuzz build every library is instrumented for coverage, so the
# fuzzers can see into the engine's code, not only into their own.
if(ORVIK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Translated code and the runtime must be optimised in every configuration:
# without sibling-call optimisation, guest call depth grows the host stack.
set(ORVIK_TAILCALL_FLAGS -O2)

# orvik_library(name SOURCES ... [DEPS ...] [TAILCALL])
# One static library per engine folder. TAILCALL forces -O2.
function(orvik_library name)
  cmake_parse_arguments(ARG "TAILCALL" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ORVIK_ROOT}/engine)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  if(ARG_TAILCALL)
    target_compile_options(${name} PRIVATE ${ORVIK_TAILCALL_FLAGS})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/guest.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/arm_guest.cmake)
