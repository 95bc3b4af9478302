oxw_benchmark(upnp_channel_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/upnp-channel/GetFileDataBench.cpp"
  DEPS oxw_upnp_channel benchmark::benchmark_main)
