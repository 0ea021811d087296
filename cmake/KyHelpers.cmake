# ky_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [ENV VAR=value ...]
#             [TIMEOUT seconds] [LABELS label ...])
# One Qt Test executable per test file, registered with CTest. Widget tests run on
# the offscreen platform unless ENV overrides it.
function(ky_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "ky_add_test needs NAME and SOURCES")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env QT_QPA_PLATFORM=offscreen KY_BUILD_DIR=${CMAKE_BINARY_DIR} KY_SOURCE_DIR=${CMAKE_SOURCE_DIR}
      ${T_ENV})
  if(KY_SANITIZE STREQUAL "thread")
    # Qt's libraries are not built with the sanitizer (tests/tsan.supp). QProcess
    # starts children with a clone that shares this process's memory until exec,
    # which the sanitizer takes for a fork of a threaded process: the threads
    # this process starts afterwards are not the forbidden kind.
    list(APPEND env TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:die_after_fork=0)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
