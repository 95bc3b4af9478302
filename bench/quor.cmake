# Compositor render, compile and colour map against OpenCV and libyuv doing the same work.
oxw_benchmark(quor_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/quor/CompositorBench.cpp"
  DEPS oxw_quor oxw_opencv oxw_libyuv)
# OpenCV's own headers mix enumeration types.
target_compile_options(quor_bench PRIVATE -Wno-deprecated-enum-enum-conversion)
