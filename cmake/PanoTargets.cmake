# Helpers that give every target of the project the same build rules.

if((PANO_SANITIZE AND PANO_TSAN) OR (PANO_FUZZ AND (PANO_SANITIZE OR PANO_TSAN)))
  message(FATAL_ERROR "PANO_SANITIZE, PANO_TSAN and PANO_FUZZ are separate builds")
endif()

if(PANO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The JVM is not instrumented: the sanitizer runtime must be loaded first, and the JVM's own
  # SIGSEGV-based null checks must stay with the JVM. The C++ runtime is preloaded right after it:
  # the sanitizer finds the real __cxa_throw only in libraries present when it starts, and the JVM
  # loads libstdc++ later, with the first library, so any C++ throw would abort the process.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE PANO_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
                  OUTPUT_VARIABLE PANO_CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(PANO_JAVA_ENV "LD_PRELOAD=${PANO_ASAN_RUNTIME}:${PANO_CXX_RUNTIME}"
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # The native tests check for leaks at exit. The runtime's tracking of dynamic TLS blocks is off:
  # for a block that malloc placed 16 bytes past a page boundary it takes the allocator's chunk
  # header for an old glibc's TLS header and records a 16 GiB range, which the leak scan then reads
  # until it faults ("Tracer caught signal 11", about one run in twenty of a test that runs OpenCV
  # on several threads). Every other block it records with size 0, which the scan skips, so turning
  # the tracking off hides nothing from the leak check.
  set(PANO_NATIVE_ENV "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(PANO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PANO_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # The project's own code is instrumented for coverage and checked by both sanitizers; the Debian
  # libraries (OpenCV, libyuv, ...) are not, but their allocations go through the sanitizer's
  # allocator too. Only the fuzz targets link libFuzzer's driver (pano_fuzz_target).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(PANO_JAVA_ENV "")
  set(PANO_NATIVE_ENV "")
elseif(PANO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # OpenCV's parallel loops run on TBB, which is not instrumented: its own synchronisation is
  # invisible to the sanitizer, so reports from inside it are suppressed.
  set(PANO_NATIVE_ENV "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  set(PANO_JAVA_ENV "")
else()
  set(PANO_JAVA_ENV "")
  set(PANO_NATIVE_ENV "")
endif()

# GCC's subobject-linkage warning takes the sources a unity batch includes for headers, and so flags
# every test fixture in an unnamed namespace: it is off.
function(pano_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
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
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pano_base pano_platform pano_jni)
  target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS})
  # clang leaves the sanitizer runtime out of shared libraries: in the fuzz build their sanitizer
  # symbols stay undefined (the fuzz targets link the engines statically and never load them).
  if(NOT PANO_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  pano_warnings(${target})
endfunction()

# A CTest test that fails unless the dynamic symbols LIBRARY (a target) defines are exactly EXPECTED.
function(pano_exports_test name)
  cmake_parse_arguments(ARG "" "LIBRARY" "EXPECTED" ${ARGN})
  if(PANO_TSAN)
    return()
  endif()
  string(REPLACE ";" "\\;" expected "${ARG_EXPECTED}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${ARG_LIBRARY}>
                   "-DEXPECTED=${expected}" -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
  set_tests_properties(${name} PROPERTIES LABELS native)
endfunction()

# A GoogleTest executable; each test case becomes one CTest test. THREADS marks an executable whose
# tests run threads: they carry the label `threads`, and they are the only tests of the
# ThreadSanitizer build (so set everything about a test target here: DEFINITIONS are compile
# definitions, DEPENDS targets that must be built first, such as generated test models).
function(pano_test target)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
  if(PANO_TSAN AND NOT ARG_THREADS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pano_testing GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE PANO_DATA_DIR="${PANO_DATA_DIR}" ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  pano_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${PANO_NATIVE_ENV}" LABELS native)
  if(ARG_THREADS)
    # A list value does not survive the discovery's PROPERTIES, so the discovered tests get both labels
    # from a script that CTest includes after the discovery's own.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script}
         "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"native;threads\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# A Google Benchmark executable, run by `./run bench`.
function(pano_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pano_testing benchmark::benchmark)
  target_compile_definitions(${target} PRIVATE PANO_DATA_DIR="${PANO_DATA_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  pano_warnings(${target})
endfunction()

# Files made at build time by a Python script of the project (ONNX test models, their assets):
# `python3 SCRIPT OUTPUT_DIR` must write every name of OUTPUTS into OUTPUT_DIR. The target is built
# with `all`; add it as a dependency of what reads the files. Nothing generated is committed.
function(pano_generated_files target)
  cmake_parse_arguments(ARG "" "SCRIPT;OUTPUT_DIR" "OUTPUTS;DEPENDS" ${ARGN})
  list(TRANSFORM ARG_OUTPUTS PREPEND ${ARG_OUTPUT_DIR}/ OUTPUT_VARIABLE outputs)
  add_custom_command(OUTPUT ${outputs}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
                     COMMAND ${PANO_PYTHON} ${ARG_SCRIPT} ${ARG_OUTPUT_DIR}
                     DEPENDS ${ARG_SCRIPT} ${ARG_DEPENDS}
                     COMMENT "Generating ${target}"
                     VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
