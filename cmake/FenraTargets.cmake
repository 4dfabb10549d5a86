# Shared target helpers: one static library per folder, one GoogleTest binary per library.

add_library(fenra_warnings INTERFACE)
target_compile_options(fenra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${FENRA_WERROR}>:-Werror>)

if(FENRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(FENRA_TSAN)
  if(FENRA_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(FENRA_FUZZ)
  # Coverage for libFuzzer in every library a fuzz target links, with the sanitizers on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# fenra_library(<name> SOURCES ... [DEPS public...] [PRIVATE_DEPS ...])
function(fenra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} fenra_warnings)
endfunction()

# fenra_test(<name> SOURCES ... [DEPS ...] [TIMEOUT seconds] [ENVIRONMENT VAR=value...] [ONE_TEST])
# Every discovered case gets a timeout and the test environment GLib expects. ONE_TEST
# registers the whole binary as one CTest test, for binaries with hundreds of table cases
# where a process per case would only add start-up time.
function(fenra_test name)
  if(NOT FENRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "ONE_TEST" "TIMEOUT" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main fenra_warnings)
  target_compile_definitions(${name} PRIVATE FENRA_TESTDATA_DIR="${FENRA_TESTDATA_DIR}")
  set(environment "G_DEBUG=gc-friendly;NO_AT_BRIDGE=1;${ARG_ENVIRONMENT}")
  if(ARG_ONE_TEST)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS unit
      ENVIRONMENT "${environment}")
    return()
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 30
    PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS unit)
  # gtest_discover_tests passes its properties on as separate words, so a list-valued
  # ENVIRONMENT given there would keep only its first variable. The discovered cases get
  # theirs from a file CTest reads after the one that lists them (${name}_TESTS).
  set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(GENERATE OUTPUT "${environment_file}" CONTENT
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
endfunction()
