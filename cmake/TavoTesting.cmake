# tavo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; every test case becomes a CTest test. The tests run on Qt's
# offscreen platform and find their fixtures through TAVO_TEST_DATA_DIR.
function(tavo_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} tavo_test_support GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE TAVO_TEST_DATA_DIR="${TAVO_TEST_DATA_DIR}")
    gtest_discover_tests(${name}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
