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
# Relative relocations packed (DT_RELR, GNU ld 2.38 and glibc 2.36 on): the loader reads a few
# kilobytes instead of some 150 KB of relocation records on every start of the window.
if(NOT WIN32)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VELMORA_LINKER_PACKS_RELOCATIONS)
  if(VELMORA_LINKER_PACKS_RELOCATIONS)
    target_link_options(velmora_options INTERFACE -Wl,-z,pack-relative-relocs)
  endif()
endif()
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
  # The Windows build has the tests that apply there (tests/CMakeLists.txt lists them).
  if(WIN32 AND NOT name IN_LIST VELMORA_WINDOWS_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options Qt6::Test ${ARG_LIBS})
  # Tests may spell texts as plain literals.
  target_compile_options(${name} PRIVATE -UQT_NO_CAST_FROM_ASCII)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # No test reaches the keychain of the person running it: the keychain tests bring their own.
  set(_env "QT_QPA_PLATFORM=offscreen" "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "VELMORA_BINARY_DIR=${PROJECT_BINARY_DIR}" "VELMORA_CREDENTIAL_STORE=preferences" ${ARG_ENV})
  if(WIN32)
    # Run under Wine, which passes no QT_* variable on: WINEQT_X arrives as QT_X.
    list(APPEND _env "WINEQT_QPA_PLATFORM=offscreen" "WINEQT_FORCE_STDERR_LOGGING=1"
      "WINEQT_QPA_FONTDIR=${VELMORA_WINDOWS_FONT_DIR}" "WINEDEBUG=-all")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${_env}"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
endfunction()

# velmora_test_depends(TEST TARGET...): TEST needs the programs TARGET... built first; nothing in a
# build that leaves TEST out (the Windows build has only the tests that apply there).
function(velmora_test_depends name)
  if(TARGET ${name})
    add_dependencies(${name} ${ARGN})
  endif()
endfunction()

# velmora_size_optimized(TARGET...): the presentation layers are compiled for size in optimized
# builds; they run on user input, not in loops, and smaller code means fewer pages at start-up.
function(velmora_size_optimized)
  foreach(_target ${ARGN})
    target_compile_options(${_target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>)
  endforeach()
endfunction()

# velmora_svg_resources(TARGET NAME HEIGHT PREFIX BASE FILES...): SVG pictures as resources of
# TARGET. The Windows cross build's Qt has no SVG reader: there each picture is drawn as a PNG of
# HEIGHT pixels on the build machine (VELMORA_HOST_SVG_TOOL, tools/svg-to-png of a Linux build)
# and kept under the same resource name; Qt's image reader knows a PNG by its content.
function(velmora_svg_resources target name height prefix base)
  set(_files ${ARGN})
  if(NOT WIN32)
    qt_add_resources(${target} ${name} PREFIX ${prefix} BASE ${base} FILES ${_files})
    return()
  endif()
  if(NOT VELMORA_HOST_SVG_TOOL)
    message(FATAL_ERROR "VELMORA_HOST_SVG_TOOL: tools/svg-to-png built for this machine")
  endif()
  set(_pngs)
  foreach(_svg ${_files})
    get_filename_component(_absolute ${_svg} ABSOLUTE)
    file(RELATIVE_PATH _alias ${base} ${_absolute})
    set(_png ${CMAKE_CURRENT_BINARY_DIR}/${name}/${_alias}.png)
    get_filename_component(_dir ${_png} DIRECTORY)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${VELMORA_HOST_SVG_TOOL} ${height}
        ${_absolute} ${_png}
      DEPENDS ${_absolute}
      VERBATIM)
    set_source_files_properties(${_png} PROPERTIES QT_RESOURCE_ALIAS ${_alias})
    list(APPEND _pngs ${_png})
  endforeach()
  qt_add_resources(${target} ${name} PREFIX ${prefix} FILES ${_pngs})
endfunction()
