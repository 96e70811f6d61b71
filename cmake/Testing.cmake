include(GoogleTest)

# harkwell_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
# One GoogleTest executable, its cases registered with CTest one by one.
# Every test process gets a fresh application-data folder from the shared
# test main (tests/support), never the user's real one.
function(harkwell_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} harkwell_test_main GTest::gtest GTest::gmock)
    harkwell_warnings(${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT HARKWELL_SANITIZER STREQUAL "")
        # Instrumented code runs several times slower.
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 5")
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
                   ENVIRONMENT "HARKWELL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                   # A second variable as its own property: a list in one
                   # property value does not survive test discovery.
                   ENVIRONMENT_MODIFICATION "HARKWELL_BUNDLE_DIR=set:${HARKWELL_BUNDLE_DIR}")
endfunction()
