# ThreadSanitizer build of the whole tree, run by hand in a build folder of
# its own (every target, programs and tests, is instrumented):
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVICA_TSAN=ON
#   cmake --build build-tsan -j2
#   cd build-tsan && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
#     ctest -j3 --timeout 1800 -R "^(App|SourceReader|Sequence|Reader|Render|Writer|View|AudioDevice|FFmpeg|Rtmp|RoundTrip|round_trip|reader_media|app_media)"
# or one program: build-tsan/bin/<test>. The programs name the suppressions
# (tests/tsan.supp) themselves; TSAN_OPTIONS adds to or overrides that. A
# reported race fails the program (exit status 66) with both stacks on
# standard error.
#
# Debian's Qt, FFmpeg, OpenCV, TBB and Mesa are not instrumented. Qt's locks
# and queued calls are made visible by tests/support/tsan_qt.cpp, and the
# hand-overs of OpenCV's parallel loops (run on TBB) by
# tests/support/tsan_opencv.cpp: libraries linked into every program ahead of
# Qt and OpenCV (see their top comments for what they model and how coarsely);
# the others' own synchronisation is kept out of the reports by the
# suppressions, while our accesses against them stay checked. OpenMP loops run
# on one thread (libgomp's barriers are invisible).
option(ORVICA_TSAN "Build every target with ThreadSanitizer" OFF)

if(ORVICA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1 -Wno-unknown-pragmas)
  add_link_options(-fsanitize=thread)
  set_target_properties(OpenMP::OpenMP_CXX PROPERTIES INTERFACE_COMPILE_OPTIONS "" INTERFACE_LINK_LIBRARIES "")
  add_library(orvica_tsan_qt SHARED ${PROJECT_SOURCE_DIR}/tests/support/tsan_qt.cpp)
  target_link_libraries(orvica_tsan_qt PRIVATE Qt5::Core ${CMAKE_DL_LIBS})
  add_library(orvica_tsan_opencv SHARED ${PROJECT_SOURCE_DIR}/tests/support/tsan_opencv.cpp)
  target_link_libraries(orvica_tsan_opencv PRIVATE opencv_core ${CMAKE_DL_LIBS})
  # The defaults must be in the program itself: the runtime's own weak
  # definition would win over a library's. So is the environment every
  # program needs (no D-Bus session launched).
  add_library(orvica_tsan_options OBJECT ${PROJECT_SOURCE_DIR}/tests/support/tsan_options.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_environment.cpp)
  target_compile_definitions(orvica_tsan_options PRIVATE
    ORVICA_TSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  # Every target made from here on links those two libraries first, so their
  # functions come before libQt5Core's and libopencv_core's in the lookup order.
  link_libraries(orvica_tsan_qt orvica_tsan_opencv "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:orvica_tsan_options>")
endif()
