# Live view through the camera proxy against TurboJPEG decoding alone.
oxw_benchmark(proxy_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/proxy/ProxyLiveViewBench.cpp"
  DEPS oxw_proxy_core PkgConfig::TURBOJPEG)
# The benchmark takes its loopback port the way the unit tests do.
target_include_directories(proxy_bench PRIVATE "${CMAKE_SOURCE_DIR}/src/common/tests")
