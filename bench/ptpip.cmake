oxw_benchmark(ptpip_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ptpip/GetObjectBench.cpp"
  DEPS oxw_ptpip simcam_core benchmark::benchmark_main)
oxw_benchmark(ptpip_packet_size_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/ptpip/PacketSizeBench.cpp"
  DEPS oxw_ptpip simcam_core benchmark::benchmark_main)
