# Fuzz targets and the sanitized libraries they exercise.
#
# orvica_add_sanitized_library(<name> SOURCES <files...> LIBS <targets...>)
#   A static library of parser sources compiled once with AddressSanitizer and
#   UndefinedBehaviorSanitizer, so a read past a buffer in the parser fails the
#   run. Every fuzz target that exercises those sources links this library
#   instead of compiling them again.
#
# orvica_add_fuzz_target(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
#   A fuzz target defines LLVMFuzzerTestOneInput in its SOURCES and links the
#   sanitized libraries it needs in LIBS (sources used by this target alone may
#   be listed in SOURCES). ctest replays every file of the committed CORPUS.
#
# With clang and -DORVICA_LIBFUZZER=ON the same targets link libFuzzer instead,
# for fuzzing by hand: bin/<name> <corpus dir>.
option(ORVICA_LIBFUZZER "Link fuzz targets with libFuzzer (needs clang)" OFF)

set(ORVICA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(ORVICA_TSAN)
  # AddressSanitizer cannot share a program with ThreadSanitizer, which then
  # instruments these targets like every other.
  set(ORVICA_SANITIZERS "")
endif()
# At -O1 GCC reports Boost.Optional's storage as maybe-uninitialized.
set(ORVICA_SANITIZED_COMPILE_OPTIONS ${ORVICA_SANITIZERS} -O1 -g -Wno-maybe-uninitialized)
if(ORVICA_LIBFUZZER)
  # Coverage for libFuzzer in every sanitized source; only the targets link it.
  list(APPEND ORVICA_SANITIZED_COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

function(orvica_add_sanitized_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVICA_SANITIZED_COMPILE_OPTIONS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_link_options(${name} INTERFACE ${ORVICA_SANITIZERS})
endfunction()

function(orvica_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  set(link_options ${ORVICA_SANITIZERS})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVICA_SANITIZED_COMPILE_OPTIONS})
  if(ORVICA_LIBFUZZER)
    list(APPEND link_options -fsanitize=fuzzer)
  else()
    # The corpus replayer, compiled once for every target.
    if(NOT TARGET orvica_fuzz_replay)
      add_library(orvica_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
      target_compile_options(orvica_fuzz_replay PRIVATE ${ORVICA_SANITIZED_COMPILE_OPTIONS})
    endif()
    target_link_libraries(${name} PRIVATE orvica_fuzz_replay)
  endif()
  target_link_options(${name} PRIVATE ${link_options})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
  set_tests_properties(${name}.corpus PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
