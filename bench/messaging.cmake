oxw_benchmark(messaging_bench
  SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/messaging/SharedMemChannelBench.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/messaging/FrameMessageBench.cpp"
  DEPS oxw_common benchmark::benchmark_main)
# The streaming benchmark takes its loopback port the way the unit tests do.
target_include_directories(messaging_bench PRIVATE "${CMAKE_SOURCE_DIR}/src/common/tests")
