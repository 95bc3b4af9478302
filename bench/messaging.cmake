oxw_benchmark(messaging_bench
  SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/messaging/SharedMemChannelBench.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/messaging/FrameMessageBench.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/messaging/StrangerCheckBench.cpp"
  DEPS oxw_common benchmark::benchmark_main)
