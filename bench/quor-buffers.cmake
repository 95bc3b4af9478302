oxw_benchmark(quor_buffers_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/quor-buffers/AlphaMaskBench.cpp"
  DEPS oxw_quor oxw_libyuv)
