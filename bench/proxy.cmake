# Live view through the camera proxy against the minimal work for the same frames beside it.
oxw_benchmark(proxy_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/proxy/ProxyLiveViewBench.cpp"
  DEPS oxw_proxy_core camvex_sim PkgConfig::TURBOJPEG)
