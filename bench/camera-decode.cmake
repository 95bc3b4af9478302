oxw_benchmark(camera_decode_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/camera-decode/LiveViewDecodeBench.cpp"
  DEPS oxw_camera PkgConfig::TURBOJPEG)
