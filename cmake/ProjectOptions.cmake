# One interface target carries warnings, Qt strictness defines and sanitizer flags to every target.
add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Woverloaded-virtual -Wformat=2)
target_compile_definitions(velmora_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH)
# Unused functions and data are dropped at link time: smaller executables, fewer pages to map.
target_compile_options(velmora_options INTERFACE -ffunction-sections -fdata-sections)
target_link_options(velmora_options INTERFACE -Wl,--gc-sections)
if(WARNINGS_AS_ERRORS)
  target_compile_options(velmora_options INTERFACE -Werror)
endif()
if(ENABLE_SANITIZERS)
  target_compile_options(velmora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14 cannot emit the function-type check for coroutine frames.
    target_compile_options(velmora_options INTERFACE -fno-sanitize=function)
    target_link_options(velmora_options INTERFACE -fno-sanitize=function)
  endif()
endif()
if(ENABLE_FUZZERS)
  # Libraries get coverage instrumentation; each fuzz target links the libFuzzer driver itself.
  target_compile_options(velmora_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# velmora_library(NAME DIR LIBS...) builds every .cpp of a folder into one static library.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC velmora_options ${ARG_LIBS})
endfunction()

# velmora_test(NAME SOURCES ... LIBS ... LABELS ... [LOCKS ...]) adds one QtTest executable.
function(velmora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options Qt6::Test ${ARG_LIBS})
  # Tests may spell texts as plain literals.
  target_compile_options(${name} PRIVATE -UQT_NO_CAST_FROM_ASCII)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # No test reaches the keychain of the person running it: the keychain tests bring their own.
  set(_env "QT_QPA_PLATFORM=offscreen" "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "VELMORA_BINARY_DIR=${PROJECT_BINARY_DIR}" "VELMORA_CREDENTIAL_STORE=preferences" ${ARG_ENV})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${_env}"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
endfunction()

# velmora_size_optimized(TARGET...): the presentation layers are compiled for size in optimized
# builds; they run on user input, not in loops, and smaller code means fewer pages at start-up.
function(velmora_size_optimized)
  foreach(_target ${ARGN})
    target_compile_options(${_target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>)
  endforeach()
endfunction()
