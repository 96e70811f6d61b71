// Every image the code names, checked in the built bundle: each SVG loads
// with non-empty bounds and holds the element ids the code looks up; each
// PNG decodes. Every subsystem that names an image adds its rows here; and
// every image path written as a text in the program's sources must exist
// too, so an icon the code names but nobody drew fails here instead of
// leaving an empty button.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <regex>

namespace
{
struct ImageRow
{
    const char* path;         // below the bundle's images folder
    juce::StringArray ids;    // element ids the code looks up (SVG only)
    juce::Point<int> size {}; // the drawing's own size where the code places it by that size
};

const std::vector<ImageRow> images {
    // widgets
    { "icons/Window_Close_Icon.svg", {} },
    { "icons/Checkmark.svg", {} },
    { "icons/Checkmark_Inverted_Icon.svg", {} },
    { "icons/No_Colour_Icon.svg", {} },
    { "icons/Small_Arrow_Down_Icon.svg", {} },
    { "icons/Credits_Icon.svg", {} },
    { "icons/External_Link_Icon.svg", {} },
    { "icons/Check_Circle.svg", {} },
    { "icons/Three_Dot_Icon.svg", {} },
    { "icons/Drag_Target_Large.svg", {} },
    { "icons/NoMetadataImage.svg", {} },
    { "icons/Sync_Complete_Icon.svg", {} },
    { "icons/Sync_Paused_Icon.svg", {} },
    { "icons/Sync_Error_Icon.svg", {} },
    { "icons/Syncing_Icon.svg", {} },
    { "icons/Syncing_Spinner_Icon.svg", {} },
    { "icons/Mini_Spinner.svg", { "outerpath", "innerpath" } },
    // shell: panel toggles and the dockable panels' title bars
    { "icons/View_Info_Icon.svg", {} },
    { "icons/View_Collections_Icon.svg", {} },
    { "icons/View_Help_Icon.svg", {} },
    { "icons/Window_Popout_Icon.svg", {} },
    { "icons/Window_Dock_Left_Icon.svg", {} },
    { "icons/Window_Dock_Right_Icon.svg", {} },
    // collections: rows, section headings, panel header, drop cursor
    { "icons/Collection_Stack_Fill.svg", {} },
    { "icons/Collection_Search_Icon.svg", {} },
    { "icons/Collection_Search_Disabled_Icon.svg", {} },
    { "icons/Collection_Selected_Icon.svg", {} },
    { "icons/Arrow_Right.svg", {} },
    { "icons/Collections_Right_Arrow_Icon.svg", {} },
    { "icons/Collections_Down_Arrow_Icon.svg", {} },
    { "icons/Collection_Add_Icon.svg", {} },
    { "icons/Collection_More_Icon.svg", {} },
    { "icons/Collection_Shared_Icon.svg", {} },
    { "icons/Collection_Section_Selected_Icon.svg", {} },
    { "icons/Collection_Section_Unsearched_Icon.svg", {} },
    { "icons/Folder_Icon.svg", {} },
    { "icons/Cursor_Invalid.svg", {} },
    { "icons/custom-collections/Waves.svg", {} },
    { "icons/custom-collections/Star.svg", {} },
    { "icons/custom-collections/Heart.svg", {} },
    { "icons/custom-collections/Film.svg", {} },
    { "icons/custom-collections/Note.svg", {} },
    { "icons/custom-collections/Bolt.svg", {} },
    // collections: customise popup, sharing and import panels
    { "icons/Collection_Rename_Icon.svg", {} },
    { "icons/Collection_Duplicate_Icon.svg", {} },
    { "icons/Sharing_Icon.svg", {} },
    { "icons/Collection_Stack_Plus.svg", {} },
    { "icons/Collection_Download_Icon.svg", {} },
    { "icons/Collection_Delete_Icon.svg", {} },
    { "icons/Sharing_Team_Icon.svg", {} },
    { "icons/Small_Arrow_Right_Icon.svg", {} },
    { "icons/Arrow_Down.svg", {} },
    { "bg-h.svg", {} },
    { "bg-logo.png", {} },
    // account area and about box
    { "icons/Logout_Icon.svg", {} },
    { "SplashBackground.png", {} },
    // waveform and transport
    { "icons/Play_Icon.svg", {} },
    { "icons/Stop_Icon.svg", {} },
    { "icons/Play_Disabled_Icon.svg", {} },
    { "icons/Reverse_Icon.svg", {} },
    { "icons/Loop_Icon.svg", {} },
    { "icons/EnableClipSelectors_Icon.svg", {} },
    { "icons/Relinker.svg", {} },
    { "icons/Remapper.svg", {} },
    { "icons/Playhead_Handle.svg", {}, { 9, 16 } },
    { "icons/Zoom_In_Icon.svg", {} },
    { "icons/Zoom_Out_Icon.svg", {} },
    { "icons/Crop_Handle_In.svg", {}, { 9, 16 } },
    { "icons/Crop_Handle_Out.svg", {}, { 9, 16 } },
    { "icons/Fade_In_Flag.svg", { "background" }, { 17, 16 } },
    { "icons/Fade_Out_Flag.svg", { "background" }, { 17, 16 } },
    { "icons/Waveform_Drag_Icon.svg", {} },
    { "icons/Waveform_Drag_Bubble.svg", {} },
    { "icons/Download_Icon.svg", {} },
    { "icons/Send_Complete_Icon.svg", {} },
    { "icons/Send_Error_Icon.svg", {} },
    { "icons/Drag_Progress_Background.png", {} },
    { "icons/HI_Quality_Text.png", {} },
    // export
    { "icons/Small_Arrow_Up_Icon.svg", {} },
    { "icons/Send_Icon_Small.svg", {} },
    { "icons/Send_Pro_Tools_Icon.svg", {} },
    { "icons/Send_Media_Composer_Icon.svg", {} },
    { "icons/Send_Premiere_Icon.svg", {} },
    { "icons/Send_Reaper_Icon.svg", {} },
    { "icons/Send_Drag_Drop_Icon.svg", {} },
    { "icons/Send_File_Icon.svg", {} },
    { "icons/Send_Clip_Drag_Icon.png", {} },
    { "icons/Send_Clip_Drag_Hover_Icon.png", {} },
    { "Accessibility_Permissions_Screenshot.png", {} },
    // results table, search field and inspector
    { "icons/Column_View_Icon.svg", {} },
    { "icons/Column_Sort_Icon.svg", {} },
    { "icons/Column_Sort_Up_Icon.svg", {} },
    { "icons/Column_Sort_Down_Icon.svg", {} },
    { "icons/Favorite_Star_Icon.svg", { "star" } },
    { "icons/Favorite_Star_Filled_Icon.svg", { "star" } },
    { "icons/Cloud_Credit_Icon.svg", { "cloud", "credits" } },
    { "icons/Cloud_Icon_Online.svg", {} },
    { "icons/Cloud_Icon_Offline.svg", {} },
    { "icons/Cloud_Timed_Icon.svg", {} },
    { "icons/Local_Laptop_Icon.svg", {} },
    { "icons/Local_Laptop_Locked_Icon.svg", {} },
    { "icons/Warning_Icon.svg", {} },
    { "icons/Collection_Target_Icon.svg", {} },
    { "icons/Collection_Stack.svg", {} },
    { "icons/Close_Filter_Tag_Icon.svg", {} },
    { "icons/No_Results_Icon.svg", {} },
    { "icons/Restart_Icon.svg", {} },
    { "icons/Search_Icon.svg", {} },
    { "MultimonoIcon.png", {} },
};

juce::File imagesFolder()
{
    const juce::String bundle = juce::SystemStats::getEnvironmentVariable ("HARKWELL_BUNDLE_DIR", {});
    return juce::File (bundle).getChildFile ("Contents/Resources/Images");
}

/** The images a file of the program names: texts in double quotes that are
    a relative path of letters, digits, "_", "-" and "/" ending in ".svg" or
    ".png". */
juce::StringArray imagePathsNamedIn (const juce::File& source)
{
    static const std::regex literal (R"re("([A-Za-z0-9_\-]+(/[A-Za-z0-9_\-]+)*\.(svg|png))")re");
    juce::StringArray found;
    const auto text = source.loadFileAsString().toStdString();
    for (auto it = std::sregex_iterator (text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
        found.addIfNotAlreadyThere ((*it)[1].str());
    return found;
}

/** Every source file of the program (its tests and the web API stand-in,
    which name pictures of the service, left out) with the images it names. */
std::map<juce::String, juce::StringArray> imagesNamedBySources()
{
    const juce::File root (HARKWELL_SOURCE_DIR);
    std::map<juce::String, juce::StringArray> named;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*.cpp;*.h", juce::File::findFiles))
    {
        const auto relative = entry.getFile().getRelativePathFrom (root);
        if (relative.startsWith ("build") || relative.contains ("/tests/") || relative.startsWith ("tests/")
            || relative.startsWith ("platform/holtapi/") || relative.startsWith ("bench/"))
            continue;
        const auto paths = imagePathsNamedIn (entry.getFile());
        if (! paths.isEmpty())
            named[relative] = paths;
    }
    return named;
}

juce::Drawable* findId (juce::Drawable* d, const juce::String& id)
{
    if (d == nullptr)
        return nullptr;
    if (d->getComponentID() == id)
        return d;
    for (auto* child : d->getChildren())
        if (auto* found = findId (dynamic_cast<juce::Drawable*> (child), id))
            return found;
    return nullptr;
}
} // namespace

TEST (BundleImages, EveryNamedImageLoads)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (imagesFolder().isDirectory()) << imagesFolder().getFullPathName();

    for (const auto& row : images)
    {
        SCOPED_TRACE (row.path);
        const auto file = imagesFolder().getChildFile (row.path);
        ASSERT_TRUE (file.existsAsFile());

        if (file.hasFileExtension ("png"))
        {
            const auto image = juce::ImageFileFormat::loadFrom (file);
            EXPECT_TRUE (image.isValid());
            EXPECT_GT (image.getWidth(), 0);
            continue;
        }

        auto drawable = juce::Drawable::createFromImageFile (file);
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
        if (! row.size.isOrigin())
        {
            auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get());
            ASSERT_NE (composite, nullptr);
            EXPECT_EQ (composite->getContentArea(), juce::Rectangle<float> (0.0f, 0.0f, (float) row.size.x, (float) row.size.y));
        }
        for (const auto& id : row.ids)
        {
            auto* element = findId (drawable.get(), id);
            ASSERT_NE (element, nullptr) << id;
            EXPECT_FALSE (element->getOutlineAsPath().isEmpty()) << id;
        }
    }
}

TEST (BundleImages, EveryImageTheSourcesNameIsInTheBundleAndLoads)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto named = imagesNamedBySources();
    // The scan finds the images the table above lists from its own files.
    ASSERT_GT (named.size(), 20u);

    int checked = 0;
    for (const auto& [source, paths] : named)
        for (const auto& path : paths)
        {
            SCOPED_TRACE (source + ": " + path);
            // A bare file name is joined to its folder by the code (the
            // customise popup's "Collection_Stack.svg" under "icons/").
            auto file = imagesFolder().getChildFile (path);
            if (! path.containsChar ('/') && ! file.existsAsFile())
                file = imagesFolder().getChildFile ("icons").getChildFile (path);
            EXPECT_TRUE (file.existsAsFile()) << "named in " << source << " but not in the bundle";
            if (! file.existsAsFile())
                continue;
            ++checked;
            if (file.hasFileExtension ("png"))
            {
                EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());
                continue;
            }
            auto drawable = juce::Drawable::createFromImageFile (file);
            ASSERT_NE (drawable, nullptr);
            EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
        }
    EXPECT_GT (checked, 100);
}

TEST (BundleImages, MiniSpinnerDrawsIn16By16)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto drawable = juce::Drawable::createFromImageFile (imagesFolder().getChildFile ("icons/Mini_Spinner.svg"));
    ASSERT_NE (drawable, nullptr);
    auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get());
    ASSERT_NE (composite, nullptr);
    EXPECT_EQ (composite->getContentArea(), juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 16.0f));
}

// The offline user guide the Help menu opens: a PDF a viewer can read, every
// object where the cross-reference table says it is, with its pages and
// its text.
TEST (BundleDocuments, TheUserGuideIsAWellFormedPdfWithItsText)
{
    const juce::String bundle = juce::SystemStats::getEnvironmentVariable ("HARKWELL_BUNDLE_DIR", {});
    const auto guide = juce::File (bundle).getChildFile ("Contents/Resources/Docs/Harkwell User Guide.pdf");
    ASSERT_TRUE (guide.existsAsFile()) << guide.getFullPathName();
    juce::MemoryBlock data;
    ASSERT_TRUE (guide.loadFileAsData (data));
    const std::string pdf (static_cast<const char*> (data.getData()), data.getSize());

    EXPECT_EQ (pdf.rfind ("%PDF-1.4\n", 0), 0u);
    ASSERT_GE (pdf.size(), 6u);
    EXPECT_EQ (pdf.substr (pdf.size() - 6), "%%EOF\n");

    const auto startxref = pdf.rfind ("startxref\n");
    ASSERT_NE (startxref, std::string::npos);
    const auto xref = (size_t) std::stoul (pdf.substr (startxref + 10));
    ASSERT_LT (xref, pdf.size());
    ASSERT_EQ (pdf.compare (xref, 5, "xref\n"), 0);
    const std::regex header ("xref\n0 ([0-9]+)\n");
    std::smatch found;
    const std::string table = pdf.substr (xref, 64);
    ASSERT_TRUE (std::regex_search (table, found, header));
    const int objects = std::stoi (found[1].str());
    ASSERT_GT (objects, 6);
    auto entry = xref + (size_t) found.length (0) + 20; // after the free entry
    for (int n = 1; n < objects; ++n, entry += 20)
    {
        const auto offset = (size_t) std::stoul (pdf.substr (entry, 10));
        const auto opening = std::to_string (n) + " 0 obj\n";
        EXPECT_EQ (pdf.compare (offset, opening.size(), opening), 0) << "object " << n << " at " << offset;
    }

    // Every stream is as long as its dictionary says.
    const std::regex stream ("/Length ([0-9]+) >>\nstream\n");
    int pages = 0;
    for (auto it = std::sregex_iterator (pdf.begin(), pdf.end(), stream); it != std::sregex_iterator(); ++it, ++pages)
    {
        const auto begin = (size_t) (it->position (0) + it->length (0));
        EXPECT_EQ (pdf.compare (begin + std::stoul ((*it)[1].str()), 9, "endstream"), 0);
    }
    EXPECT_GE (pages, 1);
    EXPECT_NE (pdf.find ("/Count " + std::to_string (pages) + " "), std::string::npos);
    EXPECT_NE (pdf.find ("(Harkwell User Guide) Tj"), std::string::npos);
    EXPECT_NE (pdf.find ("Open Diagnostics Folder"), std::string::npos);
}
