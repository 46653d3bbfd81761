# Helpers shared by every folder of the project.

set(BRY_WARNINGS -Wall -Wextra)

# bry_layer(NAME DEPS...): the folder's *.cpp as the static library bry_NAME.
# New source files are picked up without editing any list.
function(bry_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A layer still without code: headers only.
    add_library(bry_${name} INTERFACE)
    target_include_directories(bry_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(bry_${name} INTERFACE ${ARGN})
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(bry_${name} STATIC ${sources} ${headers})
  target_include_directories(bry_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(bry_${name} PRIVATE ${BRY_WARNINGS})
  target_compile_definitions(bry_${name} PUBLIC QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
  target_link_libraries(bry_${name} PUBLIC ${ARGN})
endfunction()

# Test environment: never the user's home, locale or time zone.
set(BRY_TEST_HOME ${CMAKE_BINARY_DIR}/testhome)
set(BRY_TEST_ENV
  HOME=${BRY_TEST_HOME}
  XDG_CONFIG_HOME=${BRY_TEST_HOME}/.config
  XDG_DATA_HOME=${BRY_TEST_HOME}/.local/share
  XDG_RUNTIME_DIR=${BRY_TEST_HOME}/run
  LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Europe/Bratislava
  QT_QPA_PLATFORM=offscreen
  BRY_APPDIR=${BRY_APPDIR}
  BRY_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data)

# bry_tests(LIBS...): every tests/<folder>/*_test.cpp becomes one GoogleTest
# executable and every *_qtest.cpp one Qt Test executable, each one ctest test.
function(bry_tests)
  file(GLOB gtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_qtest.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${gtests} ${qtests})
    get_filename_component(base ${src} NAME_WE)
    set(exe ${folder}_${base})
    add_executable(${exe} ${src})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${exe} PRIVATE ${BRY_WARNINGS})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    if(src IN_LIST qtests)
      target_link_libraries(${exe} PRIVATE ${ARGN} Qt6::Test)
    else()
      target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "${BRY_TEST_ENV}" TIMEOUT 600)
  endforeach()
endfunction()

# bry_benchmarks(LIBS...): every bench/*_bench.cpp becomes one Google Benchmark executable.
function(bry_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(src ${benches})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    set_target_properties(${base} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    target_compile_options(${base} PRIVATE ${BRY_WARNINGS})
    target_include_directories(${base} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${base} PRIVATE ${ARGN} benchmark::benchmark)
  endforeach()
endfunction()
