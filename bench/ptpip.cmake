oxw_benchmark(ptpip_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ptpip/GetObjectBench.cpp"
  DEPS oxw_ptpip simcam_core benchmark::benchmark_main)
