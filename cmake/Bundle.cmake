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

# The results table's default column layout.
configure_file(${CMAKE_SOURCE_DIR}/resources/Default.viewpreset ${HARKWELL_RESOURCES_DIR}/Default.viewpreset COPYONLY)

# The images (icons and background art) are copied again on every build, so
# an edited icon reaches the bundle without a new configure.
add_custom_target(bundle_images ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/Images ${HARKWELL_RESOURCES_DIR}/Images
    COMMENT "Copying images into the bundle")

# "bg-logo.png" is rendered from the project's own SVG at build time.
add_executable(RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/tools/RenderSvgToPng.cpp)
target_link_libraries(RenderSvgToPng PRIVATE juce_modules)
harkwell_warnings(RenderSvgToPng)
add_custom_command(
    OUTPUT ${HARKWELL_RESOURCES_DIR}/Images/bg-logo.png
    COMMAND RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/logo/bg-logo.svg ${HARKWELL_RESOURCES_DIR}/Images/bg-logo.png
    DEPENDS RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/logo/bg-logo.svg
    COMMENT "Rendering bg-logo.png")
# "SplashBackground.png", the about box's picture, likewise.
add_custom_command(
    OUTPUT ${HARKWELL_RESOURCES_DIR}/Images/SplashBackground.png
    COMMAND RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/art/SplashBackground.svg ${HARKWELL_RESOURCES_DIR}/Images/SplashBackground.png
    DEPENDS RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/art/SplashBackground.svg
    COMMENT "Rendering SplashBackground.png")
# "MultimonoIcon.png", the results table's multi-mono marker, likewise.
add_custom_command(
    OUTPUT ${HARKWELL_RESOURCES_DIR}/Images/MultimonoIcon.png
    COMMAND RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/logo/MultimonoIcon.svg ${HARKWELL_RESOURCES_DIR}/Images/MultimonoIcon.png
    DEPENDS RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/logo/MultimonoIcon.svg
    COMMENT "Rendering MultimonoIcon.png")
add_custom_target(bundle_logo ALL DEPENDS ${HARKWELL_RESOURCES_DIR}/Images/bg-logo.png
    ${HARKWELL_RESOURCES_DIR}/Images/SplashBackground.png ${HARKWELL_RESOURCES_DIR}/Images/MultimonoIcon.png)
add_dependencies(bundle_logo bundle_images)

# Bitmaps of the waveform's drag-out icon, rendered from the project's SVGs.
foreach(art Drag_Progress_Background HI_Quality_Text Send_Clip_Drag_Icon Send_Clip_Drag_Hover_Icon)
    add_custom_command(
        OUTPUT ${HARKWELL_RESOURCES_DIR}/Images/icons/${art}.png
        COMMAND RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/art/${art}.svg ${HARKWELL_RESOURCES_DIR}/Images/icons/${art}.png
        DEPENDS RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/art/${art}.svg
        COMMENT "Rendering ${art}.png")
    list(APPEND harkwell_art_pngs ${HARKWELL_RESOURCES_DIR}/Images/icons/${art}.png)
endforeach()
# The picture of the accessibility instructions.
add_custom_command(
    OUTPUT ${HARKWELL_RESOURCES_DIR}/Images/Accessibility_Permissions_Screenshot.png
    COMMAND RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/art/Accessibility_Permissions_Screenshot.svg
            ${HARKWELL_RESOURCES_DIR}/Images/Accessibility_Permissions_Screenshot.png
    DEPENDS RenderSvgToPng ${CMAKE_SOURCE_DIR}/resources/art/Accessibility_Permissions_Screenshot.svg
    COMMENT "Rendering Accessibility_Permissions_Screenshot.png")
list(APPEND harkwell_art_pngs ${HARKWELL_RESOURCES_DIR}/Images/Accessibility_Permissions_Screenshot.png)
add_custom_target(bundle_art ALL DEPENDS ${harkwell_art_pngs})
add_dependencies(bundle_art bundle_images)

# The offline user guide ("Docs/Harkwell User Guide.pdf"), laid out from its
# plain-text source by a tool of our own.
add_executable(WriteGuidePdf ${CMAKE_SOURCE_DIR}/resources/tools/WriteGuidePdf.cpp)
harkwell_warnings(WriteGuidePdf)
set(harkwell_guide_pdf "${HARKWELL_RESOURCES_DIR}/Docs/Harkwell User Guide.pdf")
add_custom_command(
    OUTPUT "${harkwell_guide_pdf}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${HARKWELL_RESOURCES_DIR}/Docs"
    COMMAND WriteGuidePdf "${CMAKE_SOURCE_DIR}/resources/docs/Harkwell User Guide.txt" "${harkwell_guide_pdf}"
    DEPENDS WriteGuidePdf "${CMAKE_SOURCE_DIR}/resources/docs/Harkwell User Guide.txt"
    COMMENT "Writing the user guide PDF")
add_custom_target(bundle_docs ALL DEPENDS "${harkwell_guide_pdf}")
