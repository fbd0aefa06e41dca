# The LV2 plug-in's entry points and the size of its MIDI output port.
#
# JUCE's LV2 wrapper exports lv2_descriptor and lv2ui_descriptor; they are renamed where the wrapper
# is compiled, and processor/lv2/Lv2Entry.cpp and ui/lv2/Lv2UiEntry.cpp (built into the LV2 plug-in
# only) export them in their place, handing on JUCE's descriptors: so that the processor knows how
# much the host's MIDI output port holds, and so that each of the host's idle calls to the editor
# paints what it changed.
#
# The port's minimum size in the generated description (dsp.ttl) is raised so that the densest
# block the parameters allow, up to 8192 samples, fits: 16,384 MIDI messages (BlockMidi's capacity
# for such a block) of 24 bytes each as the wrapper writes them, and 16 KiB for the wrapper's own
# messages (a patch:Set of 72 bytes for each of the 91 parameters, the headers). JUCE's own figure,
# 14,744 bytes, holds some 340 messages.
set(TARVELO_LV2_MIDI_OUTPUT_BYTES 409600 CACHE STRING "Minimum size in bytes of the LV2 MIDI output port")

if(CMAKE_SCRIPT_MODE_FILE)
    # cmake -DTTL=<dsp.ttl> -DBYTES=<size> -P Lv2Entry.cmake: sets the output port's minimumSize.
    file(READ "${TTL}" ttl)
    set(output_port "(a lv2:OutputPort , atom:AtomPort ;[ \t\r\n]*rsz:minimumSize )[0-9]+")
    if(NOT ttl MATCHES "${output_port}")
        message(FATAL_ERROR "${TTL}: no MIDI output port with a minimum size to set")
    endif()
    string(REGEX REPLACE "${output_port}" "\\1${BYTES}" ttl "${ttl}")
    file(WRITE "${TTL}" "${ttl}")
    return()
endif()

if(NOT TARGET Tarvelo_LV2)
    return()
endif()

set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    TARGET_DIRECTORY Tarvelo_LV2
    PROPERTIES COMPILE_DEFINITIONS "lv2_descriptor=tarvelo_juce_lv2_descriptor;lv2ui_descriptor=tarvelo_juce_lv2ui_descriptor")
# Compiled with what the processor layer and the ui layer see; linked as object files, since
# nothing refers to the functions the host looks up.
add_library(tarvelo_lv2_entry OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/processor/lv2/Lv2Entry.cpp")
target_link_libraries(tarvelo_lv2_entry PRIVATE tarvelo_processor)
add_library(tarvelo_lv2_ui_entry OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/ui/lv2/Lv2UiEntry.cpp")
target_link_libraries(tarvelo_lv2_ui_entry PRIVATE tarvelo_ui)
target_sources(Tarvelo_LV2 PRIVATE $<TARGET_OBJECTS:tarvelo_lv2_entry> $<TARGET_OBJECTS:tarvelo_lv2_ui_entry>)

# After JUCE's helper has written the description (a build step added before this one).
add_custom_command(TARGET Tarvelo_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DTTL=$<TARGET_FILE_DIR:Tarvelo_LV2>/dsp.ttl" "-DBYTES=${TARVELO_LV2_MIDI_OUTPUT_BYTES}"
            -P "${CMAKE_CURRENT_LIST_FILE}"
    VERBATIM)
