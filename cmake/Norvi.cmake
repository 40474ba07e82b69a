# Build conventions shared by every folder: warnings, sanitizers, and one function each for
# libraries, Qt Test programs, fuzz targets and benchmarks.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
add_compile_definitions(QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING QT_DEPRECATED_WARNINGS NORVI_AUTOTEST)

if(NORVI_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(NORVI_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT NORVI_SANITIZE STREQUAL "")
    message(FATAL_ERROR "NORVI_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(NORVI_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(STATUS "Fuzz targets need clang; they are not built with ${CMAKE_CXX_COMPILER_ID}")
    set(NORVI_FUZZ OFF)
endif()
if(NORVI_FUZZ AND NORVI_SANITIZE STREQUAL "thread")
    set(NORVI_FUZZ OFF)
endif()

add_custom_target(check_tsan)

# Qt's headers take much of each file's compile time. One precompiled header of those most files include
# serves every library and benchmark, and one built the same way every test (norvi_use_pch); the headers whose
# content depends on which Qt modules a target links (QTest's main, the widgets) stay out of it. The fuzz
# targets, instrumented differently, compile without it.
# Test programs compile without optimisation: the optimiser takes more than half the compile time of their
# Qt Test macros, and the code under test, in the libraries, keeps the build's own flags.
set(NORVI_TEST_OPTIONS -O0)
foreach(kind Lib Test)
    add_library(NorviPch${kind} OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
    target_link_libraries(NorviPch${kind} PRIVATE Qt5::Core Qt5::Network Qt5::Sql Qt5::Test)
    target_precompile_headers(NorviPch${kind} PRIVATE
        <QBuffer> <QByteArray> <QCoreApplication> <QDataStream> <QDateTime> <QDeadlineTimer> <QDebug> <QDir>
        <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QIODevice> <QList> <QMap> <QMetaMethod> <QMetaType>
        <QMutex> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QString> <QStringList>
        <QTemporaryDir> <QTextStream> <QThread> <QTimer> <QUrl> <QUuid> <QVariant> <QVector>
        <QHostAddress> <QNetworkDatagram> <QTcpServer> <QTcpSocket> <QUdpSocket>
        <QSqlDatabase> <QSqlError> <QSqlQuery>
        <QSignalSpy> <QtTest/qtestcase.h>)
endforeach()
target_compile_options(NorviPchTest PRIVATE ${NORVI_TEST_OPTIONS})
function(norvi_use_pch target kind) # kind: Lib or Test
    target_precompile_headers(${target} REUSE_FROM NorviPch${kind})
endfunction()

# norvi_add_library(Name SOURCES ... LIBS ...)
# A shared library named as its folder, also known as Norvi::<Name>, versioned with the project; its export
# macro is <NAME>_LIBRARY-driven in <name>_global.h, beside <NAME>_AUTOTEST_EXPORT for the classes of its
# _p.h headers, which only the library's own tests reach: exported in a build with tests (NORVI_AUTOTEST, as
# Qt's developer builds do with Q_AUTOTEST_EXPORT), which this project always makes.
function(norvi_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    add_library(Norvi::${name} ALIAS ${name})
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    norvi_use_pch(${name} Lib)
endfunction()

# The tests that take a minute or more under the sanitizers. CTest starts the tests with the highest COST
# first; a clean build has no times of earlier runs to go by, and such a test started last would keep a
# parallel run waiting on it alone.
set(NORVI_LONG_TESTS tst_databasetavo tst_remotelink tst_usbreaders tst_databaseoutage tst_servicedata
    tst_remoteservice tst_norviservice tst_terminalgui tst_delivery tst_cmd tst_logger tst_linksoak)

# norvi_add_qtest(tst_name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [XVFB])
# Tests run in UTC (the parsers' year rules depend on the local date) and on the offscreen platform with Qt's
# own style and dialogs (no platform theme), each under the warning guard (testkit/warningguard.h), which
# fails a test function on an unexpected Qt warning. XVFB tests (label xvfb) run on a display of their own
# with a system tray instead (testkit/with-xvfb.sh).
function(norvi_add_qtest name)
    cmake_parse_arguments(ARG "XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # An object library, linked whole: the guard starts by a static initialiser that nothing else refers to.
    target_link_libraries(${name} PRIVATE Qt5::Test WarningGuard ${ARG_LIBS})
    target_compile_options(${name} PRIVATE ${NORVI_TEST_OPTIONS} -include ${PROJECT_SOURCE_DIR}/testkit/patientwaits.h)
    norvi_use_pch(${name} Test)
    if(ARG_XVFB)
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/testkit/with-xvfb.sh $<TARGET_FILE:${name}>)
        list(APPEND ARG_LABELS xvfb)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # CTest's TIMEOUT is the limit that counts. Qt Test's own watchdog (QTEST_FUNCTION_TIMEOUT, 300 s unless
    # set) is in Qt 5.15 not started afresh when one test function follows another at once, so it measures a
    # program's functions together; set 30 s below CTest's, its stack dump still comes before CTest's kill.
    math(EXPR watchdogMs "(${ARG_TIMEOUT} - 30) * 1000")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "TZ=UTC;QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORMTHEME=;QT_FATAL_WARNINGS=0;QTEST_FUNCTION_TIMEOUT=${watchdogMs}"
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}")
    if(name IN_LIST NORVI_LONG_TESTS)
        set_tests_properties(${name} PROPERTIES COST 1000)
    endif()
    # Tests labelled tsan are the ones the ThreadSanitizer build runs; check_tsan builds just those.
    if("tsan" IN_LIST ARG_LABELS)
        add_dependencies(check_tsan ${name})
    endif()
endfunction()

# norvi_add_fuzzer(fuzz_name SOURCES ... LIBS ... [SECONDS n] [CORPUS folder])
# The sources under test are compiled into the target itself, so that libFuzzer sees their coverage.
# CTest runs each target for a bounded time with a memory cap, starting from the committed seed inputs in
# CORPUS (a folder beside the sources) when given; an input that takes longer than NORVI_FUZZ_INPUT_SECONDS fails
# the run, as a hang would.
set(NORVI_FUZZ_INPUT_SECONDS 10)
function(norvi_add_fuzzer name)
    if(NOT NORVI_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "SECONDS;CORPUS" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS 20)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # libFuzzer writes what it finds to the first folder and only reads the seeds.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(seeds)
    if(ARG_CORPUS)
        get_filename_component(seeds ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT IS_DIRECTORY ${seeds})
            message(FATAL_ERROR "${name}: no seed corpus folder ${seeds}")
        endif()
    endif()
    add_test(NAME ${name}
        COMMAND ${name} -max_total_time=${ARG_SECONDS} -timeout=${NORVI_FUZZ_INPUT_SECONDS} -rss_limit_mb=2048
            -malloc_limit_mb=256 ${corpus} ${seeds})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TZ=UTC" TIMEOUT 120 LABELS fuzz)
endfunction()

# norvi_add_bench(bench_name SOURCES ... LIBS ...): built with the project and run by hand for its figures.
# CTest runs each once in its smoke run (bench/benchsmoke.h), with the least work Google Benchmark allows (label
# bench), so that a broken one fails; a check that stops a benchmark with SkipWithError fails the test by its
# output, as the program's exit code does not tell it.
function(norvi_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
    norvi_use_pch(${name} Lib)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "TZ=UTC;QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORMTHEME=;NORVI_BENCH_SMOKE=1"
        FAIL_REGULAR_EXPRESSION "ERROR OCCURRED" TIMEOUT 300 LABELS bench)
endfunction()
