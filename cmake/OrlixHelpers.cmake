# Under the sanitizers every report ends the test program (and so fails its test). The
# page-fault and death tests need the real SIGSEGV (handle_segv=0); tests that ask for
# 4 GB on purpose expect a refusal, not a sanitizer stop (allocator_may_return_null=1).
if(ORLIX_SANITIZE)
  # Two properties of one value each: a list in one property would be split on the way
  # through the test discovery.
  set(ORLIX_SANITIZER_TEST_ENV
      ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:allocator_may_return_null=1:detect_leaks=0:abort_on_error=1"
      ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:print_stacktrace=1:halt_on_error=1")
endif()

# Every tests/*.cpp of a library folder becomes its own test program, so that one
# unit's tests build and run apart from another's. With GUI, the programs run over the
# shared GUI test main (a private Xvfb when DISPLAY is unset, a watchdog, scripted dialog
# answers, toolkit assertions as failures) and carry the CTest label "gui"; listing their
# tests needs no display.
function(orlix_add_tests dir)
  if(ORLIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  if(ARG_GUI)
    set(test_main orlix_gui_testsupport)
    set(test_labels LABELS gui)
  else()
    set(test_main GTest::gtest_main)
    set(test_labels)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  foreach(src IN LISTS test_sources)
    get_filename_component(name "${src}" NAME_WE)
    set(target "test_${name}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest ${test_main} Threads::Threads)
    target_include_directories(${target} PRIVATE "${dir}/tests" "${PROJECT_SOURCE_DIR}/common/testsupport")
    target_compile_definitions(${target} PRIVATE
      ORLIX_TEST_DATA_DIR="${dir}/tests/data"
      ORLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(ARG_GUI)
      target_compile_definitions(${target} PRIVATE
        ORLIX_PLUGINS_DIR="${ORLIX_PLUGINS_DIR}"
        ORLIX_PROGRAM="$<TARGET_FILE:orlix>")
      add_dependencies(${target} orlix ${ORLIX_OWN_PLUGINS})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ${test_labels} ${ORLIX_SANITIZER_TEST_ENV})
  endforeach()
endfunction()

# Every bench/*.cpp becomes a Google Benchmark program (not run by CTest).
function(orlix_add_benchmarks dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT benchmark_FOUND OR ORLIX_FUZZ)
    return()
  endif()
  file(GLOB bench_sources CONFIGURE_DEPENDS "${dir}/bench/*.cpp")
  foreach(src IN LISTS bench_sources)
    get_filename_component(name "${src}" NAME_WE)
    add_executable("bench_${name}" "${src}")
    target_link_libraries("bench_${name}" PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  endforeach()
endfunction()

include(GoogleTest)

