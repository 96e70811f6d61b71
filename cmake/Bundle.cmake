# The application bundle on Linux: a folder "Harkwell" in the build tree
# holding the executable and, beside it, "Contents/Resources" (Docs, Images,
# Themes and the catalogue server's executables) and "Contents/Info.plist".
# ResourceUtilities finds everything relative to the executable's folder.
set(HARKWELL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Harkwell CACHE INTERNAL "")
set(HARKWELL_RESOURCES_DIR ${HARKWELL_BUNDLE_DIR}/Contents/Resources CACHE INTERNAL "")
file(MAKE_DIRECTORY ${HARKWELL_RESOURCES_DIR})

# Put an executable into the bundle's resources folder (mongod, mongoexport).
function(harkwell_bundle_resource_executable target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HARKWELL_RESOURCES_DIR})
endfunction()

# The bundle's information file, read by VersionUtilities for the version.
configure_file(${CMAKE_SOURCE_DIR}/resources/Info.plist.in ${HARKWELL_BUNDLE_DIR}/Contents/Info.plist @ONLY)
# Static resources (Docs, Images, Themes) are copied into the bundle as-is.
foreach(sub Docs Images Themes)
    if(EXISTS ${CMAKE_SOURCE_DIR}/resources/${sub})
        file(COPY ${CMAKE_SOURCE_DIR}/resources/${sub} DESTINATION ${HARKWELL_RESOURCES_DIR})
    endif()
endforeach()
