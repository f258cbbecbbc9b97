# Helpers that give every target of the project the same build rules.

if(PANO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The JVM is not instrumented: the sanitizer runtime must be loaded first, and the JVM's own
  # SIGSEGV-based null checks must stay with the JVM.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE PANO_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(PANO_JAVA_ENV "LD_PRELOAD=${PANO_ASAN_RUNTIME}"
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(PANO_NATIVE_ENV "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
else()
  set(PANO_JAVA_ENV "")
  set(PANO_NATIVE_ENV "")
endif()

function(pano_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# A deliverable: one shared library named lib<OUTPUT_NAME>.so that exports only its JNI entry points
# (or the symbols of EXPORTS, a linker version script).
function(pano_jni_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS ${PROJECT_SOURCE_DIR}/cmake/jni_exports.map)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} LINK_DEPENDS ${ARG_EXPORTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pano_platform pano_jni)
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${ARG_EXPORTS})
  pano_warnings(${target})
endfunction()

# A GoogleTest executable; each test case becomes one CTest test.
function(pano_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE PANO_DATA_DIR="${PANO_DATA_DIR}")
  pano_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "${PANO_NATIVE_ENV}" LABELS native)
endfunction()

# A Google Benchmark executable, run by `./run bench`.
function(pano_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_compile_definitions(${target} PRIVATE PANO_DATA_DIR="${PANO_DATA_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  pano_warnings(${target})
endfunction()
