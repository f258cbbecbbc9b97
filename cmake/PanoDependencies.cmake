# Third-party packages, all from Debian's archive (./run installs them). The deliverables need only
# the first block; tests, tools and benchmarks add theirs when they are built.

set(PANO_OPENCV_MODULES core imgproc imgcodecs features2d calib3d video videoio dnn)
if(PANO_BUILD_TOOLS OR PANO_BUILD_TESTS OR PANO_BUILD_BENCHMARKS)
  list(APPEND PANO_OPENCV_MODULES stitching)
endif()
find_package(OpenCV 4 REQUIRED COMPONENTS ${PANO_OPENCV_MODULES})
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(jsoncpp REQUIRED)
find_package(Threads REQUIRED)

# libyuv ships no CMake config; link the shared library (the static archive is not PIC).
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY NAMES libyuv.so yuv REQUIRED)
add_library(pano_libyuv INTERFACE)
target_include_directories(pano_libyuv SYSTEM INTERFACE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(pano_libyuv INTERFACE ${LIBYUV_LIBRARY})

# JNI headers only: the libraries are loaded by a JVM and never link libjvm. The NDK's sysroot has
# jni.h on its default include path.
add_library(pano_jni INTERFACE)
if(NOT ANDROID)
  find_package(JNI REQUIRED)
  target_include_directories(pano_jni SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})

  # Android NDK headers (bitmap, asset manager, log) and the host build of liblog.
  find_path(ANDROID_HEADERS_DIR android/bitmap.h PATHS /usr/include/android REQUIRED NO_DEFAULT_PATH)
  find_library(ANDROID_LOG_LIBRARY NAMES log PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android
               REQUIRED NO_DEFAULT_PATH)
  add_library(pano_android_headers INTERFACE)
  target_include_directories(pano_android_headers SYSTEM INTERFACE ${ANDROID_HEADERS_DIR})
endif()

if(PANO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PANO_BUILD_TESTS OR PANO_BUILD_TOOLS OR PANO_BUILD_BENCHMARKS OR PANO_FUZZ)
  # Generators of the ONNX test models (tests, demo, benchmarks): the system's interpreter, which has
  # python3-onnx.
  find_program(PANO_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
endif()
if(PANO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The Java classes are built for the tests, the demo and the benchmarks that drive the libraries.
if(PANO_BUILD_TESTS OR PANO_BUILD_TOOLS OR PANO_BUILD_BENCHMARKS)
  find_package(Java 11 REQUIRED COMPONENTS Runtime Development)
  include(UseJava)
endif()
if(PANO_BUILD_TESTS)
  # JUnit 5, run through its console launcher.
  find_jar(JUNIT_CONSOLE_JAR NAMES junit-platform-console-standalone PATHS /usr/share/java REQUIRED)
  find_jar(JUNIT_API_JAR NAMES junit-jupiter-api PATHS /usr/share/java REQUIRED)
  find_jar(JUNIT_PARAMS_JAR NAMES junit-jupiter-params PATHS /usr/share/java REQUIRED)
  find_jar(OPENTEST4J_JAR NAMES opentest4j PATHS /usr/share/java REQUIRED)
  find_jar(APIGUARDIAN_JAR NAMES apiguardian-api PATHS /usr/share/java REQUIRED)
endif()

# Real photographs for tests, benchmarks and evaluation: $PANO_DATA_DIR, or ../shared/data beside
# the project. Optional: what needs them skips with a message.
set(PANO_DATA_DIR "" CACHE PATH "Folder with the real test images (shelves/, sequences/)")
if(NOT PANO_DATA_DIR)
  foreach(candidate "$ENV{PANO_DATA_DIR}" "${CMAKE_SOURCE_DIR}/../shared/data")
    if(candidate AND EXISTS "${candidate}/shelves")
      get_filename_component(PANO_DATA_DIR "${candidate}" ABSOLUTE)
      break()
    endif()
  endforeach()
endif()
if(PANO_DATA_DIR)
  message(STATUS "Real test images: ${PANO_DATA_DIR}")
else()
  message(STATUS "Real test images: not found, tests that need them will skip")
endif()
