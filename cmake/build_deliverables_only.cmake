# Configures the project with tests, tools and benchmarks off into BINARY and builds it: the
# deliverables alone must need nothing that only the developer parts use.
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=Release
        -DPANO_BUILD_TESTS=OFF -DPANO_BUILD_TOOLS=OFF -DPANO_BUILD_BENCHMARKS=OFF)
  else()
    set(command ${CMAKE_COMMAND} --build ${BINARY} -j2)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${step} failed:\n${out}")
  endif()
endforeach()
file(GLOB libraries ${BINARY}/lib/*.so)
if(NOT libraries)
  message(FATAL_ERROR "no library was built in ${BINARY}/lib")
endif()
message(STATUS "built: ${libraries}")
