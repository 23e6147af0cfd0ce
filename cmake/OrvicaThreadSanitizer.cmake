# ThreadSanitizer build of the media layer and of the tests whose threads meet
# in it (writer, RTMP sender, reader, reader -> writer round trip). Run by
# hand, in a build folder of its own, like the sanitizer fuzz replay:
#   cmake -S . -B build-tsan -G Ninja -DORVICA_TSAN=ON
#   cmake --build build-tsan --target ffmpeg_writer_test rtmp_writer_test \
#     ffmpeg_reader_test reader_writer_round_trip_test
#   cd build-tsan && TSAN_OPTIONS=suppressions=$PWD/../tests/media/tsan.supp \
#     ctest -R "FFmpegWriter|Rtmp|FFmpegReader|RoundTrip|round_trip|reader_media"
# A race makes the test process fail. FFmpeg, TBB and GoogleTest are not
# instrumented: races inside them are not seen, and the suppressions keep their
# own unseen synchronisation from being reported; ours against them is checked.
option(ORVICA_TSAN "Build the media library and its tests with ThreadSanitizer" OFF)

# orvica_thread_sanitize(<target>...): instruments the targets when ORVICA_TSAN is on.
function(orvica_thread_sanitize)
  if(NOT ORVICA_TSAN)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer -g -O1)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endforeach()
endfunction()
