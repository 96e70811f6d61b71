# Debug information is kept compressed, in the objects and in the linked
# programs. Every test program links the whole of JUCE statically, so plain
# debug sections made a test build several gigabytes, more than a CI machine's
# disk may hold; gdb and the sanitizers read the compressed sections as they are.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz HARKWELL_HAS_COMPRESSED_DEBUG)
if(HARKWELL_HAS_COMPRESSED_DEBUG AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
    add_link_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
endif()
