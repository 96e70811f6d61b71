# JUCE's modules are compiled once into one static library that every
# target links. find_package(JUCE) may be called only once per project.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

add_library(juce_modules STATIC)
target_link_libraries(juce_modules
    PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures
            juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
            juce::juce_audio_processors juce::juce_audio_utils
            juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
            juce::juce_opengl juce::juce_cryptography
    PUBLIC  juce::juce_recommended_config_flags
            juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
            juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS PkgConfig::JUCE_SYS_CODECS
            Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(juce_modules PUBLIC
    JUCE_USE_CURL=1 JUCE_WEB_BROWSER=1 JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_JACK=1 JUCE_ALSA=1 JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STANDALONE_APPLICATION=1 JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_compile_definitions(juce_modules INTERFACE $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)
# JUCE's own headers warn a lot under g++ 12 (-Wdangling-pointer among them);
# those warnings are not ours: the library builds without any, and our targets
# see its headers as system headers, which never warn.
target_include_directories(juce_modules SYSTEM INTERFACE $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)
target_compile_options(juce_modules PRIVATE -w)
