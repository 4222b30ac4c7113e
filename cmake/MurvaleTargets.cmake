# Shared build rules: warnings, sanitizers and the one way every library and test target is made.

set(MURVALE_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

set(MURVALE_SAN_FLAGS "")
if(MURVALE_SANITIZE)
  set(MURVALE_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(MURVALE_TSAN)
  set(MURVALE_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(MURVALE_SAN_FLAGS)
  add_compile_options(${MURVALE_SAN_FLAGS})
  add_link_options(${MURVALE_SAN_FLAGS})
endif()

# murvale_library(<dir-name> DEPS <targets...>)
# Sources: src/**/*.cpp; public headers: include/murvale/<name>/; tests: tests/*.cpp into <target>_tests.
function(murvale_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  string(REPLACE "-" "_" ident "${name}")
  set(target murvale_${ident})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  if(srcs)
    target_compile_options(${target} PRIVATE ${MURVALE_WARNINGS})
  endif()
  add_library(murvale::${ident} ALIAS ${target})

  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_srcs AND NOT MURVALE_FUZZ)
    add_executable(${target}_tests ${test_srcs})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${target}_tests PRIVATE ${MURVALE_WARNINGS})
    target_compile_definitions(${target}_tests PRIVATE
      MURVALE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${ident})
  endif()
endfunction()

# murvale_executable(<target> SOURCES ... DEPS ...)
function(murvale_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_compile_options(${target} PRIVATE ${MURVALE_WARNINGS})
endfunction()

# murvale_test_child(<target> SOURCES ... DEPS ... FOR <tests target> PATH_DEFINE <name>)
# A helper program that a test binary starts (and kills): built with it, and its path handed to
# the tests as the define <name>.
function(murvale_test_child target)
  cmake_parse_arguments(ARG "" "FOR;PATH_DEFINE" "SOURCES;DEPS" ${ARGN})
  murvale_executable(${target} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  if(TARGET ${ARG_FOR})
    add_dependencies(${ARG_FOR} ${target})
    target_compile_definitions(${ARG_FOR} PRIVATE ${ARG_PATH_DEFINE}="$<TARGET_FILE:${target}>")
  endif()
endfunction()
