oxw_benchmark(addon_inputstream_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/addon/FrameSenderBench.cpp"
  DEPS oxw_addon_core benchmark::benchmark_main)
