# Our own code builds with warnings on. Call harkwell_warnings(target) on
# every first-party target; never on the JUCE modules library, whose headers
# reach our targets as system headers (cmake/JuceModules.cmake) and so do not
# warn in our code either.
#
# Two sets, one per kind of program:
# - the application, its tools and tests, the REAPER extension and the web API
#   stand-in (all written over JUCE, in JUCE's habits) take JUCE's
#   recommended warning flags: the GNU list of JUCE 7's
#   juce_recommended_warning_flags, copied here so that both compilers we
#   build with (g++, and clang for the fuzz programs) get the same list, whose
#   order against our own additions we control;
# - the document server (platform/docserver, and its benchmarks), plain C++
#   over libbson, sets HARKWELL_WARNING_SET to "plain" in its folder: the same
#   list without -Wswitch-enum, since its code switches over libbson's
#   21-value bson_type_t and handles a few types with a default branch for the
#   rest (listing every case in each of those switches says nothing), and
#   without -Wignored-attributes, which flags every std::vector<bson_value_t>
#   or bson_t deleter because libbson declares its types with an alignment
#   attribute that a template argument drops (their alignment is their
#   natural one anyway).
#
# With -DHARKWELL_WERROR=ON (scripts/build.sh turns it on when CI=true) these
# warnings are errors, in our targets only.
option(HARKWELL_WERROR "Turn warnings in our own code into errors" OFF)

set(HARKWELL_JUCE_WARNINGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
    -Wno-ignored-qualifiers -Wswitch-enum
    -Wredundant-decls -Wno-strict-overflow -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>)

set(HARKWELL_PLAIN_WARNINGS ${HARKWELL_JUCE_WARNINGS} -Wno-switch-enum -Wno-ignored-attributes)

# g++ 12 takes JUCE's ListenerList for a dangling pointer (its iterator puts
# the address of a local in the list and takes it out again on leaving) in
# every listener call our code inlines; the warning stays on in the document
# server, which does not use JUCE.
list(APPEND HARKWELL_JUCE_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

function(harkwell_warnings target)
    if("${HARKWELL_WARNING_SET}" STREQUAL "plain")
        set(flags ${HARKWELL_PLAIN_WARNINGS})
    elseif("${HARKWELL_WARNING_SET}" STREQUAL "" OR "${HARKWELL_WARNING_SET}" STREQUAL "juce")
        set(flags ${HARKWELL_JUCE_WARNINGS})
    else()
        message(FATAL_ERROR "HARKWELL_WARNING_SET: unknown set '${HARKWELL_WARNING_SET}' (juce or plain)")
    endif()
    target_compile_options(${target} PRIVATE ${flags} $<$<BOOL:${HARKWELL_WERROR}>:-Werror>)
endfunction()
