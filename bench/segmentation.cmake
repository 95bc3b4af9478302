# The segmentation inside the MediaPipe wrapper's stand-in, split into the model's own step (the
# scaling to the model's input, the input blob and the forward pass) and the mask's scaling back
# to the frame, with OpenCV on one thread and on all cores.
oxw_benchmark(segmentation_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/segmentation/SegmentationBench.cpp"
  DEPS libmp_sim PkgConfig::TURBOJPEG)
