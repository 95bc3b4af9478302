# Every library the build links, found once for all folders.
find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

find_path(NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(oxw_json INTERFACE)
target_include_directories(oxw_json INTERFACE ${NLOHMANN_JSON_INCLUDE})

find_path(LIBYUV_INCLUDE libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(oxw_libyuv INTERFACE)
target_include_directories(oxw_libyuv INTERFACE ${LIBYUV_INCLUDE})
target_link_libraries(oxw_libyuv INTERFACE ${LIBYUV_LIBRARY})

# Debian's core/imgproc packages ship no CMake config; the two libraries are linked directly.
find_path(OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
add_library(oxw_opencv INTERFACE)
target_include_directories(oxw_opencv INTERFACE ${OPENCV_INCLUDE})
target_link_libraries(oxw_opencv INTERFACE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})

include(GoogleTest)
