# The addon's preview delivery against libyuv doing the same work.
oxw_benchmark(addon_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/addon/PreviewDeliveryBench.cpp"
  DEPS oxw_addon_core oxw_framechannel oxw_libyuv)
