# AddressSanitizer + UndefinedBehaviorSanitizer build of the whole tree, run
# by hand in a build folder of its own (every target, programs and tests):
#   cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVICA_ASAN=ON
#   cmake --build build-asan -j2
#   cd build-asan && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest -j3 --timeout 1800
# A bad access or undefined behaviour stops the program with its stack on
# standard error and a failing status. Converting a float that does not fit
# (NaN to int) is checked too: GCC leaves that out of -fsanitize=undefined.
# Leaks are not looked for, except by the fuzz replays that ask for it: Mesa,
# fontconfig and Qt keep allocations of their own to the end of every GUI test.
option(ORVICA_ASAN "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(ORVICA_ASAN)
  if(ORVICA_TSAN)
    message(FATAL_ERROR "ORVICA_ASAN and ORVICA_TSAN need build folders of their own")
  endif()
  set(ORVICA_ASAN_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  add_compile_options(${ORVICA_ASAN_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${ORVICA_ASAN_FLAGS})
  # The defaults must be in the program itself, where the runtime looks first;
  # so is the environment every program needs (no D-Bus session launched).
  add_library(orvica_asan_options OBJECT ${PROJECT_SOURCE_DIR}/tests/support/asan_options.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_environment.cpp)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:orvica_asan_options>")
endif()
